#pragma once
// Theme metadata of a template: its theme section holds a plain theme or a small TOML document
// (`categorie`, `theme_court`, `theme`, `programme` and further keys).
//
//   auto meta = vz::template_creator::read_theme_metadata(raw, template_path);   // never fails
//   std::string shown = display_theme(raw, template_path);
//   std::string section = serialize_theme_metadata(meta);                        // plain or TOML lines
//   auto json = theme_metadata_to_json(meta);          // {categorie, themeCourt, theme, programme, extra...}
//   auto back = theme_metadata_from_json(json);        // std::expected (the front end's `meta` argument)
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace vz::template_creator {

struct ThemeMetadata {
  std::optional<std::string> categorie;
  std::optional<std::string> theme_court;
  std::optional<std::string> theme;
  std::optional<std::string> programme;
  toml::table extra;  // every other top-level entry, in ascending byte order of the keys
  bool operator==(const ThemeMetadata&) const = default;
};

// A missing category comes from the hint: the folder of a file path (or the folder itself), its name
// cut at "_", "-" and " " into capitalised words ("nombres_et-calculs" -> "Nombres Et Calculs").
ThemeMetadata read_theme_metadata(std::string_view raw, const std::optional<std::filesystem::path>& folder_hint);

// `theme`, else `theme_court`, else `categorie` (the path serving as hint), else "".
std::string display_theme(std::string_view raw, const std::filesystem::path& template_path);

// The name a stored theme is read under: a metadata block gives its `theme`, else its `theme_court`,
// else its `categorie` (no folder hint); anything else, a plain theme, comes back exactly as stored
// ("Fractions" -> "Fractions"; "categorie = \"Nombres\"\ntheme = \"Entiers\"" -> "Entiers").
std::string theme_name(std::string_view stored);

// The hint is used when given and not blank (then as given, untrimmed).
ThemeMetadata parse_theme_metadata(std::string_view raw, const std::optional<std::string>& folder_hint);

// The theme alone when nothing else is said; otherwise TOML lines (known keys first, then the extra
// entries), without a final line feed.
std::string serialize_theme_metadata(const ThemeMetadata& meta);

// The first character in its full Unicode upper-case mapping ("ß..." -> "SS...").
std::string capitalize_first(std::string_view text);

// A TOML basic string literal ("..." with escapes).
std::string toml_string(std::string_view text);

// JSON form toward the front end: the four keys (absent ones left out), then the extra entries.
nlohmann::ordered_json theme_metadata_to_json(const ThemeMetadata& meta);
// JSON form from the front end: the four keys as string or null; other members become extra entries
// (a null anywhere in them, or an integer above the signed 64-bit maximum, refuses the whole value).
std::expected<ThemeMetadata, std::string> theme_metadata_from_json(const nlohmann::ordered_json& value);

}  // namespace vz::template_creator
