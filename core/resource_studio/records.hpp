#pragma once
// The records of the resource studio and their JSON forms.
//
//   auto recipe = vz::resource_studio::read_recipe_text(file_text);   // a recipe file, strictly
//   std::string file = vz::resource_studio::write_recipe_pretty(*recipe);
//   nlohmann::ordered_json answer = *recipe;                            // keys in declared order
//
// Reading (every record): a JSON object holding every key of the record (other keys ignored, a key
// given twice refused, a missing one named: "missing field `warnings`"), or an array of the values in
// declared order ("invalid length 3, expected struct DocumentRecipeDto with 4 elements"; a longer
// array: "invalid length 5, expected fewer elements in array"). Texts take only strings, lists only
// arrays of strings, counts only integers 0..4294967295. Any other value: "invalid type: ..., expected
// struct DocumentRecipeDto" (or the record's own name).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace vz::resource_studio {

// One item of a resource: a question drawn from a basket or given by the front end.
struct ResourceItemDto {
  std::uint32_t num = 0;
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::string details;
  std::string source_template;  // "sourceTemplate"
  bool operator==(const ResourceItemDto&) const = default;
};

struct DocumentRecipeManifestDto {
  std::string name;
  std::string layout_type;                      // "layoutType"
  std::vector<std::string> container_fields;    // "containerFields"
  std::vector<std::string> front_matter_fields; // "frontMatterFields"
  std::string separator;
  std::uint32_t suggested_count = 20;
  std::uint32_t count_min = 1;
  std::uint32_t count_max = 200;
  std::vector<std::string> warnings;
  bool operator==(const DocumentRecipeManifestDto&) const = default;
};

// A document rebuilt from one repeated unit: header, container (one unit with sentinels), footer.
struct DocumentRecipeDto {
  std::string header;
  std::string container;
  std::string footer;
  DocumentRecipeManifestDto manifest;
  bool operator==(const DocumentRecipeDto&) const = default;
};

// What the user asks of a recipe derivation. Read only.
struct AnalyzeOptionsDto {
  std::vector<std::string> container_fields;
  std::vector<std::string> front_matter_fields;
  std::string layout_hint;
};

// The four header values of a fixed document. Read only.
struct FrontMatterDto {
  std::string titre;
  std::string sous_titre;  // "sousTitre"
  std::string consigne;
  std::string date;
};

// A document read from disk for a recipe derivation.
struct UploadedDocumentDto {
  std::string file_name;  // "fileName"
  std::string file_type;  // "tex", "sty" or "pdf"
  std::string content;
  std::string fidelity;   // "high", "medium" or "low"
  bool operator==(const UploadedDocumentDto&) const = default;
};

json::Result read_value(const json::Node& in, ResourceItemDto& out);
json::Result read_value(const json::Node& in, DocumentRecipeManifestDto& out);
json::Result read_value(const json::Node& in, DocumentRecipeDto& out);
json::Result read_value(const json::Node& in, AnalyzeOptionsDto& out);
json::Result read_value(const json::Node& in, FrontMatterDto& out);
json::Result read_value(const json::Node& in, UploadedDocumentDto& out);

// Keys in declared order, every field written.
void to_json(nlohmann::ordered_json& j, const ResourceItemDto& r);
void to_json(nlohmann::ordered_json& j, const DocumentRecipeManifestDto& r);
void to_json(nlohmann::ordered_json& j, const DocumentRecipeDto& r);
void to_json(nlohmann::ordered_json& j, const UploadedDocumentDto& r);

// A recipe file: the whole text one recipe, nothing but white space around it.
std::expected<DocumentRecipeDto, std::string> read_recipe_text(std::string_view text);
// Two-space indentation, one member or element per line, "[]" for an empty list, no final line end.
std::string write_recipe_pretty(const DocumentRecipeDto& r);

}  // namespace vz::resource_studio
