#include "core/resource_studio/records.hpp"

#include "core/resource_studio/fields.hpp"

namespace vz::resource_studio {

using nlohmann::ordered_json;

namespace {

constexpr auto item_fields = [](auto& r, auto&& f) {
  f("num", r.num);
  f("theme", r.theme);
  f("enonce", r.enonce);
  f("reponse", r.reponse);
  f("details", r.details);
  f("sourceTemplate", r.source_template);
};
constexpr auto manifest_fields = [](auto& r, auto&& f) {
  f("name", r.name);
  f("layoutType", r.layout_type);
  f("containerFields", r.container_fields);
  f("frontMatterFields", r.front_matter_fields);
  f("separator", r.separator);
  f("suggestedCount", r.suggested_count);
  f("countMin", r.count_min);
  f("countMax", r.count_max);
  f("warnings", r.warnings);
};
constexpr auto recipe_fields = [](auto& r, auto&& f) {
  f("header", r.header);
  f("container", r.container);
  f("footer", r.footer);
  f("manifest", r.manifest);
};
constexpr auto options_fields = [](auto& r, auto&& f) {
  f("containerFields", r.container_fields);
  f("frontMatterFields", r.front_matter_fields);
  f("layoutHint", r.layout_hint);
};
constexpr auto front_matter_fields = [](auto& r, auto&& f) {
  f("titre", r.titre);
  f("sousTitre", r.sous_titre);
  f("consigne", r.consigne);
  f("date", r.date);
};
constexpr auto document_fields = [](auto& r, auto&& f) {
  f("fileName", r.file_name);
  f("fileType", r.file_type);
  f("content", r.content);
  f("fidelity", r.fidelity);
};

}  // namespace

json::Result read_value(const json::Node& in, ResourceItemDto& out) {
  return read_fields(in, out, "struct ResourceItemDto", item_fields);
}
json::Result read_value(const json::Node& in, DocumentRecipeManifestDto& out) {
  return read_fields(in, out, "struct DocumentRecipeManifestDto", manifest_fields);
}
json::Result read_value(const json::Node& in, DocumentRecipeDto& out) {
  return read_fields(in, out, "struct DocumentRecipeDto", recipe_fields);
}
json::Result read_value(const json::Node& in, AnalyzeOptionsDto& out) {
  return read_fields(in, out, "struct AnalyzeOptionsDto", options_fields);
}
json::Result read_value(const json::Node& in, FrontMatterDto& out) {
  return read_fields(in, out, "struct FrontMatterDto", front_matter_fields);
}
json::Result read_value(const json::Node& in, UploadedDocumentDto& out) {
  return read_fields(in, out, "struct UploadedDocumentDto", document_fields);
}

void to_json(ordered_json& j, const ResourceItemDto& r) { write_fields(j, r, item_fields); }
void to_json(ordered_json& j, const DocumentRecipeManifestDto& r) { write_fields(j, r, manifest_fields); }
void to_json(ordered_json& j, const DocumentRecipeDto& r) { write_fields(j, r, recipe_fields); }
void to_json(ordered_json& j, const UploadedDocumentDto& r) { write_fields(j, r, document_fields); }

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
