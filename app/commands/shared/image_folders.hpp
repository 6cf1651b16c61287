#pragma once
// The image folders the workspace's settings name ("zr_image_paths" of config/settings-paths.json),
// which a compiled statement may read its pictures from (core/latex/sandbox: compile_read_roots).
//
//   config.read_roots = latex::compile_read_roots({icon, sticker}, shared::settings_image_folders());
//
// Paths are stored as the page writes them: absolute, relative to the workspace, or with "{root}"
// standing for it. Settings that cannot be read give no folder.
#include <filesystem>
#include <vector>

namespace vz::shared {

std::vector<std::filesystem::path> settings_image_folders();

}  // namespace vz::shared
