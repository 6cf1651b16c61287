/*
 * Maps the resource studio's records to and from JSON. Each record has one field list, which the
 * reader uses and, where the record is also written, the writer too, so both directions share keys
 * and order. A recipe nests its manifest, which goes through the manifest's own list. The two
 * recipe file functions at the end are thin wrappers around these mappings.
 */
#include "core/resource_studio/records.hpp"

#include "core/json/fields.hpp"

namespace vz::resource_studio {

using nlohmann::ordered_json;

namespace {

using json::Naming;

// One list per record; every key is the member's name in camelCase.
constexpr auto item_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, num, theme, enonce, reponse, details, source_template); };
// The bounds are flat here, "countMin" and "countMax", unlike the nested "countConstraints" of a
// chat model's answer. The order matters for reading as well, since a record may arrive as an
// array of values: moving a member changes what each position means.
constexpr auto manifest_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, name, layout_type, container_fields, front_matter_fields, separator, suggested_count, count_min,
            count_max, warnings);
};
constexpr auto recipe_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, header, container, footer, manifest); };
// This list and the front-matter list below serve reading alone, as neither record has a writer.
constexpr auto options_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, container_fields, front_matter_fields, layout_hint); };
constexpr auto front_matter_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, titre, sous_titre, consigne, date); };
constexpr auto document_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, file_name, file_type, content, fidelity); };

}  // namespace

// The quoted struct name ends up in the error texts, so changing it changes the messages callers
// receive.
json::Result read_value(const json::Node& in, ResourceItemDto& out) {
  return json::read_fields(in, out, "struct ResourceItemDto", item_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, DocumentRecipeManifestDto& out) {
  return json::read_fields(in, out, "struct DocumentRecipeManifestDto", manifest_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, DocumentRecipeDto& out) {
  return json::read_fields(in, out, "struct DocumentRecipeDto", recipe_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, AnalyzeOptionsDto& out) {
  return json::read_fields(in, out, "struct AnalyzeOptionsDto", options_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, FrontMatterDto& out) {
  return json::read_fields(in, out, "struct FrontMatterDto", front_matter_fields, Naming::Camel);
}
json::Result read_value(const json::Node& in, UploadedDocumentDto& out) {
  return json::read_fields(in, out, "struct UploadedDocumentDto", document_fields, Naming::Camel);
}

void to_json(ordered_json& j, const ResourceItemDto& r) { j = json::write_fields(r, item_fields, Naming::Camel); }
void to_json(ordered_json& j, const DocumentRecipeManifestDto& r) {
  j = json::write_fields(r, manifest_fields, Naming::Camel);
}
void to_json(ordered_json& j, const DocumentRecipeDto& r) { j = json::write_fields(r, recipe_fields, Naming::Camel); }
void to_json(ordered_json& j, const UploadedDocumentDto& r) { j = json::write_fields(r, document_fields, Naming::Camel); }

std::expected<DocumentRecipeDto, std::string> read_recipe_text(std::string_view text) {
  return json::read_text_as<DocumentRecipeDto>(text);
}

std::string write_recipe_pretty(const DocumentRecipeDto& r) {
  ordered_json j;
  to_json(j, r);
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace vz::resource_studio
