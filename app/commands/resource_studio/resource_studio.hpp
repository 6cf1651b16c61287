#pragma once
// The resource studio commands. Paths from the front end go through vz::util::validate_path_string;
// every error value is the user's French text. The records and the pure work (recipes, audit, basket
// draw) live in core/resource_studio.
//
//   ResourceCompileRequest req{.items = items, .resource_name = "Fiche 5e", .output_dir = dir};
//   auto r = vz::resource_studio::compile_model_with_items(model_path, req, app.resource_dir());
//   // r: a CompileResult (success true or false) once the .tex file is written, else the error text
#include <chrono>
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
#include "core/llm/provider.hpp"
#include "core/resource_studio/inspection.hpp"
#include "core/resource_studio/basket.hpp"
#include "core/resource_studio/records.hpp"

namespace vz::resource_studio {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- compile_model.cpp

struct ResourceCompileRequest {
  std::vector<ResourceItemDto> items;
  std::string resource_name;
  std::string output_dir;
  std::string lualatex_path;  // empty or "lualatex": the program found on PATH
  bool open_after = false;
  std::optional<std::uint32_t> timer_seconds;
  // Spliced into the LaTeX source: each must name an existing file or folder whose path holds no
  // character that LaTeX would read as a command ("Image introuvable : ...", "Chemin d'image refuse ...").
  std::optional<std::string> image_path;  // folder of the document's icon
  std::optional<std::string> sticker_path;
  std::optional<std::string> image_calculatrice_path;
};

// The model file at `template_path`, filled with the items and compiled into the output folder.
std::expected<latex::CompileResult, std::string> compile_model_with_items(std::string_view template_path,
                                                                          const ResourceCompileRequest& req,
                                                                          const fs::path& resource_dir);
// A model of one of the generated kinds built around the preamble of `base_template_path`, then filled.
std::expected<latex::CompileResult, std::string> compile_generated_model_with_items(
    std::string_view model_kind, std::string_view base_template_path, const ResourceCompileRequest& req,
    const fs::path& resource_dir);
// The shared body. Capacity: the highest "%question" number (every digit). More items than a model
// with slots holds: "Le modele selectionne ne supporte que N question(s), ..."; more than 20 items for a
// model without slots: refused as well (no item is ever left out silently). Slots above 20 are filled.
// `model_path`: the file the model was read from, whose folder the compile reads when it is the
// teacher's own (shared::allow_compile_reads). The model is the one the items print with
// (latex::model_for_set, `model_stem` naming its layout): a shipped layout's model of 5 given 3
// items prints 3 boxes; a teacher's own model is filled as given.
std::expected<latex::CompileResult, std::string> compile_model_items(std::string_view model, std::string_view model_stem,
                                                                     const ResourceCompileRequest& req,
                                                                     const fs::path& output_dir,
                                                                     const fs::path& resource_dir, Clock::time_point start,
                                                                     const std::optional<std::string>& model_path = std::nullopt);

struct WrittenTex {
  fs::path tex_path;
  std::string stem;
};
// Creates the folder with its parents, writes <stem>.tex (replacing it). Errors: "Impossible de creer le
// dossier de sortie : ...", "Impossible d'ecrire le fichier .tex : ...".
std::expected<WrittenTex, std::string> write_resource_tex(const fs::path& output_dir, std::string_view name,
                                                          std::string_view document);
// Two LuaLaTeX passes (300 s each, no shell escape, sandboxed), the PDF opened when asked; every outcome
// is a result: compiled, compilation failed (log and diagnostics when the log reads), LuaLaTeX not found.
latex::CompileResult compile_tex_file(const WrittenTex& tex, const fs::path& output_dir, std::string_view lualatex_path,
                                      bool open_after, Clock::time_point start, std::string_view log_target,
                                      const fs::path& resource_dir,
                                      const std::vector<std::optional<std::string>>& pictures = {},
                                      const std::vector<std::optional<std::string>>& own_files = {},
                                      const std::vector<std::optional<std::string>>& template_files = {});

// ---- crud.cpp
// A complete LaTeX text written to <slug of file_stem>.tex in the output folder and compiled.
std::expected<latex::CompileResult, std::string> compile_resource(std::string_view tex_content,
                                                                  std::string_view output_dir,
                                                                  std::string_view file_stem,
                                                                  std::string_view lualatex_path, bool open_after,
                                                                  const fs::path& resource_dir);

// ---- inspect.cpp
// The capacity of a model file (a bare number).
std::expected<std::size_t, std::string> model_question_capacity(std::string_view template_path);
std::expected<ModelInspection, std::string> inspect_tex_model(std::string_view template_path);

// The native open-file dialog for one ".tex" file (filter "Modele LaTeX"): the chosen path, none when
// closed, or the dialog's error. The desktop window installs one in the managed state; without it
// import_tex_model fails with the dialog error text.
struct ModelFilePicker {
  std::function<std::expected<std::optional<std::string>, std::string>()> pick;
};
// The model picked in the native dialog, or the one at `source_path` when given (the browser host,
// which has no native dialog, names the file its own dialog chose), imported by import_tex_model_file.
std::expected<ModelImportResult, std::string> import_tex_model(const ModelFilePicker* picker,
                                                               const std::optional<std::string>& dest_folder,
                                                               const std::optional<std::string>& source_path = std::nullopt);
// The model at `source_path` audited and, when usable, copied into `dest_folder` (or the default
// models folder) under a new name: the slug of its stem (".tex"), then "_2", "_3"... An existing file
// is never replaced: the copy is written aside and linked in under the first free name, atomically.
// The files the model names beside it come along under their relative names (`broughtFiles`); those
// that do not are said with their reason (`filesLeft`). The one import of a model, for both hosts.
std::expected<ModelImportResult, std::string> import_tex_model_file(const std::string& source_path,
                                                                    const std::optional<std::string>& dest_folder);
// The workspace's "resources/templates" first, then ".zrgen/resources/templates" under the working
// folder and its parent, then the application's resource folder; created in the workspace when none exists.
std::expected<fs::path, std::string> default_models_folder();
// The first of <slug>.tex, <slug>_2.tex, ... that the folder does not hold ("modele" for an empty slug).
std::string unique_model_file_name(const fs::path& folder, std::string_view stem);

// ---- recipe_files.cpp
std::expected<std::string, std::string> save_document_recipe(std::string_view folder, std::string_view name,
                                                             const DocumentRecipeDto& recipe);
std::expected<DocumentRecipeDto, std::string> load_document_recipe(std::string_view path);
struct RecipeSummary {
  std::string name;
  std::string path;
  std::string layout_type;
  std::vector<std::string> container_fields;
};
void to_json(nlohmann::ordered_json& j, const RecipeSummary& s);  // name, path, layoutType, containerFields
// Sorted by lower-cased name; unreadable or invalid files are left out; never fails for one file.
std::expected<std::vector<RecipeSummary>, std::string> list_document_recipes(std::string_view folder);
// Removes a recipe file only: a ".json" file that reads as a recipe.
std::expected<void, std::string> delete_document_recipe(std::string_view path);

// ---- recipe.cpp
// One chat-model request (temperature 0.2, 8000 tokens, 90 s), its JSON answer read as a recipe and
// checked against its own fields.
std::expected<DocumentRecipeDto, std::string> abstract_document_to_recipe(const UploadedDocumentDto& document,
                                                                          const AnalyzeOptionsDto& options,
                                                                          std::string_view provider,
                                                                          const std::optional<std::string>& api_key,
                                                                          const std::optional<std::string>& model);
// The user message: type and fidelity, then the content between fences.
std::string recipe_user_message(const UploadedDocumentDto& document);

// ---- uploads.cpp
std::expected<UploadedDocumentDto, std::string> read_uploaded_document(std::string_view file_path);

// ---- basket.cpp
// Items drawn from the basket's templates through the template version maker; the generator is seeded
// from the clock (`seed` for tests).
// A template that cannot be generated (unreadable, broken sections) is left out of the draw, which
// goes on with the others; `left_out`, when given, receives each one with the reason it cannot be
// read ("Format invalide: 1 sections trouvées, ...").
std::expected<std::vector<ResourceItemDto>, std::string> draw_questions_from_basket(
    const std::vector<std::string>& basket_paths, std::uint32_t count, std::optional<std::uint64_t> seed = std::nullopt,
    std::vector<LeftOutTemplate>* left_out = nullptr);

// The page's answer when it asks which templates were left out: {items, leftOut: [{path, reason}]}.
nlohmann::ordered_json basket_draw_answer(const std::vector<ResourceItemDto>& items,
                                          const std::vector<LeftOutTemplate>& left_out);

}  // namespace vz::resource_studio
