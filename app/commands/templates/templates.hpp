#pragma once
// The question-template commands: template files (create, save, delete), listing, search and
// colours, drawing questions, the batch export, and the preview documents of templates. Reading a
// template file and drawing from it belong to core/template_creator (template_file.hpp, drawing.hpp).
//
//   auto list = vz::templates::list_templates(folder_text);   // std::expected<std::vector<TemplateEntry>, std::string>
//   auto q = vz::templates::generate_from_template(path_text, 1);
//   auto r = vz::templates::compile_template_preview(request, app.resource_dir());
//
// Paths given by the front end or a WebSocket client go through vz::util::validate_path_string.
// Every error value is the user's French text.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/latex/compile_result.hpp"
#include "core/template_creator/drawing.hpp"
#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/template_creator/version_maker.hpp"

namespace vz::templates {

namespace fs = std::filesystem;
using template_creator::StyTemplate;

// ------------------------------------------------------------------------------------ files

// Rewrites a template with the sections of the editor; the version count, theme and (unless a new
// one is given) header of the file stay. `qcm` and `html` are written when given and not blank, so a
// save without them removes them; a blank `html` keeps the file's own HTML section when that is empty
// too. Sending back what load_template answered writes the file unchanged, byte for byte.
struct SaveTemplateRequest {
  std::string path;
  std::string variables, enonce, reponse, details;
  std::optional<std::string> qcm, html, header;
};
std::expected<void, std::string> save_template(const SaveTemplateRequest& req);

struct SaveTemplateFullRequest {
  std::string path;
  std::uint32_t version_count = 0;
  std::string theme;
  std::string variables, enonce, reponse, details;
  std::optional<std::string> qcm, html, header;
};
std::expected<void, std::string> save_template_full(const SaveTemplateFullRequest& req);

// The example template written as `<folder>/<name>.sty`; answers the displayed path. `name` must be
// one file-name component (no separator, no "..").
// With `subfolder` (a relative path such as "6eme/calcul": plain folder names, no "..", nothing
// absolute) the file goes into that folder of `folder`, which is created when missing.
std::expected<std::string, std::string> create_template(std::string_view folder, std::string_view name,
                                                        std::string_view theme,
                                                        std::optional<std::string_view> subfolder = std::nullopt);

// The theme metadata of a question's theme text (`parse_theme_metadata`). When the text names no
// category and the hint is the question's template file, the template's own category ("Calcul
// littéral") comes before the one made from its folder name ("Calcul Litteral").
template_creator::ThemeMetadata question_theme_metadata(std::string_view raw, const std::optional<std::string>& hint);

// Removes a `.sty` file lying inside one of the template folders (template_roots()).
std::expected<void, std::string> delete_template(std::string_view path);

// The folders whose templates may be deleted: the workspace's `inputs` and `resources/templates`,
// plus the template folders named in its `config/settings-paths.json` (`zr_path_templates` and the
// `path` of every `zr_templates_folders` bank; relative ones taken under the workspace root).
std::vector<fs::path> template_roots();

// ------------------------------------------------------------------------------------ listing

struct TemplateEntry {
  std::string name;
  std::string path;
  std::string relative_path;
  std::string category;
  std::optional<std::string> compartment;
  std::string theme;
  std::uint32_t version_count = 0;
  std::uint64_t variable_count = 0;
  bool has_header = false;
  // Why the template cannot be read (its file or its sections), for a template listed with the
  // theme "Erreur de parsing": it is marked so where it is listed and cannot go in a basket.
  std::optional<std::string> error;
  std::optional<std::string> color;  // the coloured listings only
};
// Keys name, path, relativePath, category, [compartment], theme, versionCount, variableCount,
// hasHeader, [error], [color]. Names that are not UTF-8 are in their readable form
// (vz::util::readable_name); `path` leads back to the file through vz::util::validate_path_string.
nlohmann::ordered_json to_ordered_json(const TemplateEntry& e);

struct ThemeCount {
  std::string theme;
  std::uint32_t count = 0;
  std::string color;
};
nlohmann::ordered_json to_ordered_json(const ThemeCount& t);

// Appends one entry per `.sty` file below `folder` (depth first, folder links followed once each).
void scan_template_folder(const fs::path& folder, const fs::path& root, std::vector<TemplateEntry>& out);

std::expected<std::vector<TemplateEntry>, std::string> list_templates(std::string_view folder);
std::expected<std::vector<TemplateEntry>, std::string> list_templates_with_colors(std::string_view folder);
std::vector<TemplateEntry> list_templates_multi(const std::vector<std::string>& folders);
std::vector<TemplateEntry> search_templates(const std::vector<std::string>& folders, std::string_view query);
std::expected<std::vector<ThemeCount>, std::string> list_themes(std::string_view folder);
std::string get_templates_folder(const std::optional<std::string>& configured_path);

// "#rrggbb" from a formula over the characters of the name.
std::string theme_color(std::string_view name);
// One of the 36 palette colours.
std::string palette_color(std::string_view name, std::uint64_t index);

// ------------------------------------------------------------------------------------ generation

struct VariableSummary {
  std::string name;
  std::string type;
  double min = 0;
  double max = 0;
};

struct LoadedTemplate {
  std::string name;
  std::string path;
  std::string theme;
  std::uint32_t version_count = 0;
  std::vector<VariableSummary> variables;
  std::string raw_variables;
  std::string statement;
  std::string solution;
  std::string short_answer;
  std::optional<std::string> qcm;
  std::optional<std::string> html;
  std::optional<std::string> header;
};
// Keys name, type, min, max (null when not finite).
nlohmann::ordered_json to_ordered_json(const VariableSummary& v);
// Keys name, path, theme, versionCount, variables, rawVariables, statement, solution, shortAnswer,
// [qcm], [html], [header].
nlohmann::ordered_json to_ordered_json(const LoadedTemplate& t);

using template_creator::TemplateQuestion;
nlohmann::ordered_json to_ordered_json(const TemplateQuestion& q);

// The template a generated question came from: {questionKey, theme, [styPath]}.
struct TemplateReference {
  std::string question_key;
  std::string theme;
  std::optional<std::string> sty_path;
};
nlohmann::ordered_json to_ordered_json(const TemplateReference& r);

// Everything the editor needs to write the template back: `variables` summarises the declared
// variables, `rawVariables` holds their declarations and then the ArithmeticNumber blocks (one line
// feed between pieces); `qcm` and `html` are there when the file has those sections.
// Errors: the path check's, "Erreur de parsing: " + the file helper's error with its cause.
std::expected<LoadedTemplate, std::string> load_template(std::string_view path);
// The commands over template_creator::draw_question / draw_questions (their errors); `count` is not
// used by generate_from_template, which answers the first version.
std::expected<TemplateQuestion, std::string> generate_from_template(std::string_view path, std::uint32_t count);
std::expected<std::vector<TemplateQuestion>, std::string> generate_multiple_from_template(std::string_view path,
                                                                                         std::uint32_t count,
                                                                                         bool distinct_variables);

// Writes `<stem>_generated.json` beside the template; answers its displayed path and the number of
// questions written.
struct BatchExport {
  std::string path;
  std::size_t written = 0;
};
std::expected<BatchExport, std::string> generate_batch_from_template(std::string_view path, std::uint32_t count,
                                                                     std::string_view format);

// ------------------------------------------------------------------------------------ previews

// The built-in preview document (used when no preview model is found).
std::string_view builtin_preview_document();

// The folder holding a template's preview files inside the output folder.
fs::path preview_folder(const fs::path& template_path, const fs::path& output_dir);

std::string fold_gcd_calls(std::string_view text);
std::string fill_single_question_preview(std::string_view theme, std::string_view question, std::string_view answer,
                                         std::string_view details, const std::optional<std::string>& model);
struct PreviewQuestion {
  std::string statement, answer, details;
};
std::string fill_multi_question_preview(std::string_view theme, const std::vector<PreviewQuestion>& questions,
                                        std::string_view model, const std::optional<std::string>& section_style);

struct PreviewRequest {
  std::string path;
  std::string output_dir;
  std::optional<std::string> latex_template;
  std::optional<std::vector<std::string>> two_pass_environments;
  // The LuaLaTeX program; none: the workspace setting, else found on the system path.
  std::optional<std::string> lualatex_path;
};

// `resource_dir`: the application's resources (models, section style, our LaTeX packages).
std::expected<latex::CompileResult, std::string> compile_template_preview(const PreviewRequest& req,
                                                                          const fs::path& resource_dir);

// The LuaLaTeX program of the workspace settings (`zr_lualatex_path` of config/settings-latex.json),
// when it is a text that is not blank.
std::optional<std::string> configured_lualatex_path();

struct BatchPreviewItem {
  std::string path;
  std::string name;
  bool success = false;
  std::optional<std::string> error;
  std::optional<std::string> pdf_path;
  std::vector<std::string> page_images;
  std::uint64_t duration_ms = 0;
};
nlohmann::ordered_json to_ordered_json(const BatchPreviewItem& i);

struct BatchPreviewReport {
  std::size_t total = 0;
  std::size_t success = 0;
  std::size_t failed = 0;
  std::vector<BatchPreviewItem> results;
  std::uint64_t duration_ms = 0;
};
nlohmann::ordered_json to_ordered_json(const BatchPreviewReport& r);

struct BatchPreviewRequest {
  std::vector<std::string> paths;
  std::string output_dir;
  std::optional<std::string> latex_template;
  std::optional<std::string> lualatex_path;
  std::optional<std::uint64_t> concurrency;  // none: 3; 0 counts as 1
  std::optional<std::vector<std::string>> two_pass_environments;
};

// Progress sink: called once per finished preview with {current, status, total}.
using ProgressSink = std::function<void(const nlohmann::json&)>;
// Runs the previews on at most `concurrency` worker threads of its own (LuaLaTeX blocks them).
BatchPreviewReport batch_compile_template_previews(const BatchPreviewRequest& req, const fs::path& resource_dir,
                                                   const ProgressSink& progress);

struct TemplatePreviewStatus {
  bool has_preview = false;
  std::vector<std::string> images;
  std::optional<std::string> pdf_path;
};
nlohmann::ordered_json to_ordered_json(const TemplatePreviewStatus& s);

std::expected<TemplatePreviewStatus, std::string> check_template_preview(std::string_view template_stem,
                                                                         std::string_view previews_dir,
                                                                         const std::optional<std::string>& template_path);

}  // namespace vz::templates
