#pragma once
// What a compile of this workspace may read besides its own files (core/latex/sandbox:
// compile_read_roots, the one rule): the image folders the workspace's settings name
// ("zr_image_paths" of config/settings-paths.json), the pictures named by the call, and the model or
// template file with its own folder when that folder lies beneath the workspace or in a folder the
// settings name (image folders, template folders and banks, the program's resources).
//
//   latex::LatexCompilerConfig config = latex::make_compiler_config(program, resource_dir);
//   shared::allow_compile_reads(config, {icon, sticker, calculator}, {model_path});
//
// Paths are stored as the page writes them: absolute, relative to the workspace, or with "{root}"
// standing for it. A workspace without that file or key has the default image folder "images";
// settings that cannot be read give no folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/latex/compiler.hpp"

namespace vz::shared {

std::vector<std::filesystem::path> settings_image_folders();

// The folders the settings name: the image folders, "zr_path_templates", "zr_templates_path", the
// paths of "zr_templates_folders", and the program's resource folder.
std::vector<std::filesystem::path> settings_named_folders();

// Sets `config.read_roots` and `config.read_files` from latex::compile_read_roots with this
// workspace, its settings' folders and the given pictures and own files (model, template).
void allow_compile_reads(latex::LatexCompilerConfig& config, const std::vector<std::optional<std::string>>& pictures,
                         const std::vector<std::optional<std::string>>& own_files);

}  // namespace vz::shared
