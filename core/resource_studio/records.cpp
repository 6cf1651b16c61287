#include "core/resource_studio/records.hpp"

namespace vz::resource_studio {

using nlohmann::ordered_json;

json::Result read_value(const json::Node& in, ResourceItemDto& out) {
  json::Record r(in, "struct ResourceItemDto");
  r.required("num", out.num);
  r.required("theme", out.theme);
  r.required("enonce", out.enonce);
  r.required("reponse", out.reponse);
  r.required("details", out.details);
  r.required("sourceTemplate", out.source_template);
  return r.finish();
}

json::Result read_value(const json::Node& in, DocumentRecipeManifestDto& out) {
  json::Record r(in, "struct DocumentRecipeManifestDto");
  r.required("name", out.name);
  r.required("layoutType", out.layout_type);
  r.required("containerFields", out.container_fields);
  r.required("frontMatterFields", out.front_matter_fields);
  r.required("separator", out.separator);
  r.required("suggestedCount", out.suggested_count);
  r.required("countMin", out.count_min);
  r.required("countMax", out.count_max);
  r.required("warnings", out.warnings);
  return r.finish();
}

json::Result read_value(const json::Node& in, DocumentRecipeDto& out) {
  json::Record r(in, "struct DocumentRecipeDto");
  r.required("header", out.header);
  r.required("container", out.container);
  r.required("footer", out.footer);
  r.required("manifest", out.manifest);
  return r.finish();
}

json::Result read_value(const json::Node& in, AnalyzeOptionsDto& out) {
  json::Record r(in, "struct AnalyzeOptionsDto");
  r.required("containerFields", out.container_fields);
  r.required("frontMatterFields", out.front_matter_fields);
  r.required("layoutHint", out.layout_hint);
  return r.finish();
}

json::Result read_value(const json::Node& in, FrontMatterDto& out) {
  json::Record r(in, "struct FrontMatterDto");
  r.required("titre", out.titre);
  r.required("sousTitre", out.sous_titre);
  r.required("consigne", out.consigne);
  r.required("date", out.date);
  return r.finish();
}

json::Result read_value(const json::Node& in, UploadedDocumentDto& out) {
  json::Record r(in, "struct UploadedDocumentDto");
  r.required("fileName", out.file_name);
  r.required("fileType", out.file_type);
  r.required("content", out.content);
  r.required("fidelity", out.fidelity);
  return r.finish();
}

void to_json(ordered_json& j, const ResourceItemDto& r) {
  j = ordered_json::object();
  j["num"] = r.num;
  j["theme"] = r.theme;
  j["enonce"] = r.enonce;
  j["reponse"] = r.reponse;
  j["details"] = r.details;
  j["sourceTemplate"] = r.source_template;
}

void to_json(ordered_json& j, const DocumentRecipeManifestDto& r) {
  j = ordered_json::object();
  j["name"] = r.name;
  j["layoutType"] = r.layout_type;
  j["containerFields"] = r.container_fields;
  j["frontMatterFields"] = r.front_matter_fields;
  j["separator"] = r.separator;
  j["suggestedCount"] = r.suggested_count;
  j["countMin"] = r.count_min;
  j["countMax"] = r.count_max;
  j["warnings"] = r.warnings;
}

void to_json(ordered_json& j, const DocumentRecipeDto& r) {
  j = ordered_json::object();
  j["header"] = r.header;
  j["container"] = r.container;
  j["footer"] = r.footer;
  to_json(j["manifest"], r.manifest);
}

void to_json(ordered_json& j, const UploadedDocumentDto& r) {
  j = ordered_json::object();
  j["fileName"] = r.file_name;
  j["fileType"] = r.file_type;
  j["content"] = r.content;
  j["fidelity"] = r.fidelity;
}

std::expected<DocumentRecipeDto, std::string> read_recipe_text(std::string_view text) {
  return json::read_text_as<DocumentRecipeDto>(text);
}

std::string write_recipe_pretty(const DocumentRecipeDto& r) {
  ordered_json j;
  to_json(j, r);
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string write_recipe_compact(const DocumentRecipeDto& r) {
  ordered_json j;
  to_json(j, r);
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace vz::resource_studio
