/*
 * Looks up the LuaLaTeX program in the workspace's settings, with the same empty answer for a
 * missing file, a bad document and a blank value.
 */
#include "app/commands/shared/lualatex_setting.hpp"

#include <nlohmann/json.hpp>

#include "core/json/reader.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::shared {

std::optional<std::string> configured_lualatex_path(const std::filesystem::path& root) {
  return configured_lualatex_path_in_config(root / "config");
}

std::optional<std::string> configured_lualatex_path_in_config(const std::filesystem::path& config_folder) {
  auto bytes = util::read_regular_file(config_folder / "settings-latex.json");
  if (!bytes) return std::nullopt;
  auto read = vz::json::parse_value(*bytes, {.allow_bom = true});
  // A failed parse becomes a null document, so the object test below turns it away along with
  // arrays and bare values.
  nlohmann::json doc = read ? std::move(*read) : nlohmann::json();
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("zr_lualatex_path");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  auto text = util::trim_ws(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace vz::shared
