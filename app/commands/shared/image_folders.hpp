#pragma once
// What a compile of this workspace may read and find besides its own files (core/latex/sandbox:
// compile_read_roots, the one rule): the image folders the workspace's settings name
// ("zr_image_paths" of config/settings-paths.json), the pictures named by the call, the model with
// its own folder (unless that folder is or holds the home folder), and the templates the document's
// questions come from with their folders when those lie beneath the workspace or in a folder the
// settings name (image folders, template folders and banks, the program's resources). The model's
// folder and the templates' lead the child's TEXINPUTS.
//
//   latex::LatexCompilerConfig config = latex::make_compiler_config(program, resource_dir);
//   auto templates = shared::question_template_files(shared::question_template_names(questions));
//   shared::allow_compile_reads(config, {icon, sticker, calculator}, {model_path}, templates);
//
// Paths are stored as the page writes them: absolute, relative to the workspace, or with "{root}"
// standing for it. A workspace without that file or key has the default image folder "images";
// settings that cannot be read give no folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/latex/compiler.hpp"
#include "core/models/question_set.hpp"

namespace vz::shared {

std::vector<std::filesystem::path> settings_image_folders();

// The folders the settings name: the image folders, "zr_path_templates", "zr_templates_path", the
// paths of "zr_templates_folders", and the program's resource folder.
std::vector<std::filesystem::path> settings_named_folders();

// The template folders the settings name: "zr_path_templates", "zr_templates_path" and the paths of
// "zr_templates_folders".
std::vector<std::filesystem::path> settings_template_folders();

// Sets `config.read_roots`, `config.read_files` and `config.search_folders` from
// latex::compile_read_roots with this workspace, its settings' folders, the given pictures, the
// models (`own_files`) and the templates the document's questions come from (`template_files`).
void allow_compile_reads(latex::LatexCompilerConfig& config, const std::vector<std::optional<std::string>>& pictures,
                         const std::vector<std::optional<std::string>>& own_files,
                         const std::vector<std::optional<std::string>>& template_files = {});

// The templates a document's questions come from, each once, in the questions' order: a template
// path or identifier (the generator's `sty_source`, the batch's "template:" prompt, the workshop's
// `sourceTemplate`), an absolute path taken as it is when it names a file, an identifier resolved in
// `templates_folder` and then in the settings' template folders (models::resolve_template_path).
// What names no file is left out.
std::vector<std::optional<std::string>> question_template_files(const std::vector<std::string>& names,
                                                                const std::optional<std::filesystem::path>& templates_folder = std::nullopt);
// A template's path as its caller named it when that names the file the path check gave (`checked`,
// links resolved), else `checked`: a template named through a link the teacher put in the workspace
// (a templates subfolder linked to a synchronised folder) keeps that name, by which
// compile_read_roots reads its folder.
std::string template_path_as_named(std::string_view named, const std::filesystem::path& checked);
// The names of a series' questions for question_template_files: `sty_source`, then the "template:" prompt.
std::vector<std::string> question_template_names(const std::vector<models::SingleQuestionDto>& questions);
// The header lines ("%header") of those templates with the caller's own, joined as
// latex::join_header_lines joins them (a line given twice is written once): every compile of a
// template's questions passes that template's header lines. An unreadable template adds nothing.
std::string template_header_lines(const std::vector<std::optional<std::string>>& template_files,
                                  const std::vector<std::optional<std::string>>& given = {});

}  // namespace vz::shared
