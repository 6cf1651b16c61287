#pragma once
// The LuaLaTeX program the workspace's settings name, for the work that runs without a page asking
// (the font warm-up at start-up, a template preview without a program of its own, the search for
// Ghostscript beside it at publication).
//
//   auto program = vz::shared::configured_lualatex_path(root);   // none: "lualatex" of PATH
//   auto cfg = vz::latex::make_compiler_config(program, vz::shared::app_resource_dir());
#include <filesystem>
#include <optional>
#include <string>

namespace vz::shared {

// `zr_lualatex_path` of <root>/config/settings-latex.json, trimmed, when it is a text that is not
// blank; none when the file is missing or unreadable (a file that does not parse is left as it is).
std::optional<std::string> configured_lualatex_path(const std::filesystem::path& root);
// The same, from the workspace's config folder itself (<root>/config).
std::optional<std::string> configured_lualatex_path_in_config(const std::filesystem::path& config_folder);

}  // namespace vz::shared
