// Resources compiled from a LaTeX model (chosen or generated) filled with items.
#include <algorithm>

#include "app/commands/shared/compile_wait.hpp"
#include "app/commands/shared/image_folders.hpp"
#include "core/json/writer.hpp"
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/compile_result.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/latex/open_pdf.hpp"
#include "core/latex/sandbox.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/resource_studio/resource_set.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/child_output.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/time.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/util/log_targets.hpp"

namespace vz::resource_studio {

namespace {


// Characters that LaTeX reads as commands, groups, comments or parameters.
bool latex_safe_path(std::string_view p) {
  // Bytes are taken as unsigned so that the UTF-8 bytes of accented letters (0x80 and above) do
  // not compare below 0x20 where char is signed. "été.png" and "a_b.png" pass; "50%.png" is
  // refused, since the percent sign would start a comment and cut the path short.
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f || std::string_view("\\{}%#$^~&").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// An image path that goes into the document: none when blank; else an existing path without LaTeX
// specials, given in its checked form.
std::expected<std::optional<std::string>, std::string> checked_image(const std::optional<std::string>& path) {
  // Success has two forms here: an empty optional for no image, or a path. Callers test the outer
  // expected for a refusal first, then pass the inner optional on as it is.
  if (!path || util::is_blank(*path)) return std::optional<std::string>{};
  const std::string text(util::trim_ws(*path));
  auto checked = util::validate_path_string(text);
  if (!checked) return std::unexpected("Chemin d'image invalide : " + checked.error());
  // With the error_code form a failed lookup does not throw; it reads as a missing image.
  std::error_code ec;
  if (!fs::exists(*checked, ec)) return std::unexpected("Image introuvable : " + text);
  // The specials are looked for in the checked path rather than in the text received, because the
  // checked path is the string that ends up in the document.
  const std::string shown = checked->string();
  if (!latex_safe_path(shown))
    return std::unexpected("Chemin d'image refusé (caractère spécial LaTeX \\ { } % # $ ^ ~ &) : " + text);
  return std::optional<std::string>(shown);
}

// The templates the items come from (their `sourceTemplate`), each once.
std::vector<std::optional<std::string>> item_template_files(const std::vector<ResourceItemDto>& items) {
  // An item whose template path fails the check is passed over without an error: it adds no header
  // lines and no permitted file, and the compile goes on.
  std::vector<std::string> names;
  for (const auto& item : items) {
    auto checked = util::validate_path_string(std::string(util::trim_ws(item.source_template)));
    if (checked) names.push_back(shared::template_path_as_named(item.source_template, *checked));
  }
  return shared::question_template_files(names);
}

std::string today_text() {
  const auto d = util::local_date(util::now());
  return util::format_dd_mm_yyyy({d.year, d.month, d.day});
}

}  // namespace

// The file name comes from the resource name through resource_file_stem, so two names that reduce
// to the same stem in one folder share one .tex path. The stem is returned beside the path for
// callers that need the bare name.
std::expected<WrittenTex, std::string> write_resource_tex(const fs::path& output_dir, std::string_view name,
                                                          std::string_view document) {
  std::error_code ec;
  // A folder that already exists leaves the error code clear, so compiling again into the same
  // folder passes.
  fs::create_directories(output_dir, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier de sortie : " + ec.message());
  WrittenTex out{output_dir / (resource_file_stem(name) + ".tex"), resource_file_stem(name)};
  if (auto w = util::write_file_atomic(out.tex_path, document); !w)
    return std::unexpected("Impossible d'écrire le fichier .tex : " + w.error());
  return out;
}

// Last step shared by model-based and raw resources; the .tex must already be on disk. There is no
// error channel: a failed LaTeX run is told inside the CompileResult. `start` is the caller's own
// clock reading, taken before its checks.
latex::CompileResult compile_tex_file(const WrittenTex& tex, const fs::path& output_dir, std::string_view lualatex_path,
                                      bool open_after, Clock::time_point start, std::string_view log_target,
                                      const fs::path& resource_dir,
                                      const std::vector<std::optional<std::string>>& pictures,
                                      const std::vector<std::optional<std::string>>& own_files,
                                      const std::vector<std::optional<std::string>>& template_files) {
  // An empty path means that the request names no program, which make_compiler_config is told with
  // nullopt rather than with an empty string.
  const std::optional<std::string> program =
      lualatex_path.empty() ? std::nullopt : std::optional<std::string>(std::string(lualatex_path));
  latex::LatexCompilerConfig config = latex::make_compiler_config(program, resource_dir);
  // The permitted reads have to be added before the next statement moves the config into the
  // compile request; a later change would touch a moved-from object.
  shared::allow_compile_reads(config, pictures, own_files, template_files);

  // The pass count is reduced to a yes or no: one pass gives false, two or more give true.
  latex::CompileReport report = latex::compile_and_report({std::move(config), tex.tex_path, output_dir, shared::kWorkshopPasses > 1}, start);
  // The viewer is started only when a PDF was built. Failing to open it is logged and leaves the
  // compile result as it was.
  if (open_after && report.built_pdf) {
    if (auto o = latex::open_pdf(latex::LatexCompilerConfig{}, *report.built_pdf); !o)
      util::logger(std::string(log_target))->warn("Impossible d'ouvrir le PDF : {}", o.error().text());
  }
  // A member of a local is not moved implicitly on return, so without std::move the result would
  // be copied.
  return std::move(report.result);
}

// Common path of both model entry points. Slot count, capacity and images are checked first, and
// the .tex is written near the end, so a refused request leaves no new file. `given_model`
// supplies the text; `model_path` serves just to let the compile read that file.
std::expected<latex::CompileResult, std::string> compile_model_items(std::string_view given_model,
                                                                     std::string_view model_stem,
                                                                     const ResourceCompileRequest& req,
                                                                     const fs::path& output_dir,
                                                                     const fs::path& resource_dir,
                                                                     Clock::time_point start,
                                                                     const std::optional<std::string>& model_path) {
  if (auto ok = check_slot_count(highest_fixed_slot(given_model)); !ok) return std::unexpected(ok.error());
  // Zero means that the model has no numbered slot, so it sets no limit of its own and
  // kMaxQuestions applies instead. With capacity 12, 12 items pass and 13 are refused; with
  // capacity 0 and a maximum of 20, 21 items are refused although a 30-slot model would take them.
  const std::size_t capacity = model_capacity(given_model);
  const std::size_t count = req.items.size();
  if (capacity > 0 && count > capacity)
    return std::unexpected("Le modèle sélectionné ne supporte que " + json::number_text(capacity) +
                           " question(s), mais la ressource en compte " + json::number_text(count) +
                           ". Choisissez un modèle compatible (capacité >= " + json::number_text(count) + ").");
  if (capacity == 0 && count > models::kMaxQuestions)
    return std::unexpected("La ressource compte " + json::number_text(count) +
                           " items, mais un modèle sans emplacement numéroté n'en reçoit que " +
                           json::number_text(models::kMaxQuestions) + ". Choisissez un modèle avec des emplacements %questionN.");
  // Each image is checked on its own and the first bad one ends the request with its own message.
  auto icon = checked_image(req.image_path);
  if (!icon) return std::unexpected(icon.error());
  auto sticker = checked_image(req.sticker_path);
  if (!sticker) return std::unexpected(sticker.error());
  auto calculator = checked_image(req.image_calculatrice_path);
  if (!calculator) return std::unexpected(calculator.error());

  // One list serves twice: its header lines go into the document, and its files are opened to the
  // compiler's reads. Using two different lists could print headers whose files cannot be read.
  const auto template_files = item_template_files(req.items);
  const std::string headers = shared::template_header_lines(template_files);
  // The set must be final before the model is adapted, the themes filled and the document built,
  // since all three read its questions. That is why the replacement for long resources comes
  // directly after: 25 items in a 30-slot model take that branch.
  models::QuestionSet set = build_resource_question_set(req.items, req.resource_name, today_text());
  // A model with more than 20 slots receives every item (the capacity check above holds them all).
  if (count > models::kMaxQuestions) set.questions = items_to_questions(req.items);
  // The layout's model for the items printed, as the generator and the batch print a set.
  const std::string model = latex::model_for_set(given_model, model_stem, set);

  // Section styles are looked up only if the adapted model carries the marker; otherwise the
  // optional stays empty and no style file is searched for. The test reads `model`, not
  // `given_model`, because the adaptation may change the text.
  std::optional<std::string> styles;
  if (model.find("%stylesIci") != std::string_view::npos) {
    std::error_code ec;
    // If the current directory cannot be read, current_path gives an empty path instead of
    // throwing, and the workspace and resource folders are still offered.
    styles = latex::load_section_styles(
        latex::section_style_candidates(fs::current_path(ec), shared::workspace_root(), shared::app_resource_dir()));
  }
  // The single dereference unwraps the expected; what is passed is still an optional, empty for an
  // image that was not asked for.
  const latex::ImageOptions images{*icon, *sticker, *calculator};
  // Models made from recipes carry "%theme<i>" markers too.
  const std::string themed = fill_theme_slots(model, set.questions);
  // The document is built from the themed text, so the theme markers are already filled when the
  // questions, images and headers go in.
  const std::string document =
      latex::build_question_set_document(set, themed, images, headers, styles, req.timer_seconds);
  // A write failure is returned as an error, while a LaTeX failure after this point comes back as
  // a normal result.
  auto tex = write_resource_tex(output_dir, req.resource_name, document);
  if (!tex) return std::unexpected(tex.error());
  return compile_tex_file(*tex, output_dir, req.lualatex_path, req.open_after, start, log_target::kCompileModel, resource_dir,
                          {*icon, *sticker, *calculator}, {model_path}, template_files);
}

namespace {

// Exists only once both paths have passed and the model has been read. It is filled by position,
// so the member order must match the braces in checked_model.
struct CheckedModel {
  fs::path output_dir;
  std::string text;
};

// The model path (refused with `refusal` + the check's text), then the output folder, then the model read.
std::expected<CheckedModel, std::string> checked_model(std::string_view model_path, std::string_view refusal,
                                                       const std::string& output_dir) {
  auto path = util::validate_path_string(model_path);
  if (!path) return std::unexpected(std::string(refusal) + path.error());
  // The output folder is checked before the model is opened, so a bad folder is reported without
  // reading anything.
  auto out = util::validate_path_string(output_dir);
  if (!out) return std::unexpected("Dossier de sortie invalide : " + out.error());
  auto text = latex::load_latex_model(*path);
  if (!text) return std::unexpected(text.error());
  return CheckedModel{std::move(*out), std::move(*text)};
}

}  // namespace

// Compiles with a model file the caller chose. The clock starts before the checks so that their
// time can be counted.
std::expected<latex::CompileResult, std::string> compile_model_with_items(std::string_view template_path,
                                                                          const ResourceCompileRequest& req,
                                                                          const fs::path& resource_dir) {
  const auto start = Clock::now();
  auto model = checked_model(template_path, "Chemin du modèle invalide : ", req.output_dir);
  if (!model) return std::unexpected(model.error());
  // File names are raw bytes on Linux and may not be UTF-8, hence the lossy conversion.
  // "models/eval.tex" gives "eval", which model_for_set receives along with the text.
  const std::string stem = util::utf8_lossy(fs::path(std::string(template_path)).stem().native());
  return compile_model_items(model->text, stem, req, model->output_dir, resource_dir, start, std::string(template_path));
}

// The base file lends only its preamble; the body is generated for this request. Its path is still
// handed on as the model path, so the compile may read it.
std::expected<latex::CompileResult, std::string> compile_generated_model_with_items(
    std::string_view model_kind, std::string_view base_template_path, const ResourceCompileRequest& req,
    const fs::path& resource_dir) {
  const auto start = Clock::now();
  // The kind is parsed before any path is looked at, so an unknown kind is the first error
  // reported.
  auto kind = latex::parse_model_kind(model_kind);
  if (!kind) return std::unexpected(kind.error());
  auto base = checked_model(base_template_path, "Chemin du modèle de base invalide : ", req.output_dir);
  if (!base) return std::unexpected(base.error());
  auto preamble = latex::extract_preamble(base->text);
  if (!preamble) return std::unexpected(preamble.error());
  // The model is generated for exactly the number of items in the request. The 20-second default
  // applies to the generated model alone: the filling step later receives the request's timer as
  // it came, possibly absent.
  auto model = latex::build_model_document(*kind, *preamble, req.items.size(), req.timer_seconds.value_or(20),
                                           std::nullopt);
  if (!model) return std::unexpected(model.error());
  // A generated model has no file of its own, so it takes the stem of the shipped model of the
  // same kind and size, and model_for_set sees the same name for both.
  const std::string stem = fs::path(latex::shipped_model_file_name(*kind, req.items.size())).stem().string();
  return compile_model_items(*model, stem, req, base->output_dir, resource_dir, start, std::string(base_template_path));
}

}  // namespace vz::resource_studio
