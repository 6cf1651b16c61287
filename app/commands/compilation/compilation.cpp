#include "app/commands/shared/image_folders.hpp"
#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/pdf.hpp"

#include <charconv>
#include <ctime>

#include "app/commands/shared/class_folders.hpp"
#include "app/commands/shared/compile_wait.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/series_output.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/writer.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/model_catalogue.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/latex/open_pdf.hpp"
#include "core/latex/source_map.hpp"
#include "core/latex/sandbox.hpp"
#include "core/latex/substitution.hpp"
#include "core/models/naming.hpp"
#include "core/models/planning.hpp"
#include "core/models/series_pdf.hpp"
#include "core/util/child_output.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/random.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::compilation {
namespace fs = std::filesystem;

namespace {


std::vector<std::string_view> split_underscores(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find('_', start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::int32_t parse_year(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  if (s.empty() || s.front() == '+') return 2026;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 2026;
  return v;
}

std::uint32_t parse_month(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint32_t v = 0;
  if (s.empty() || s.front() == '+' || s.front() == '-') return 1;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 1;
  return v;
}

// A class or date text that becomes part of a folder or file name: no separator, no "..", no NUL.
bool stays_in_folder(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string header_text(const std::optional<HeaderList>& headers) {
  if (!headers) return {};
  return latex::join_header_lines(*headers);
}

// The set titled with its class's label in the planning of `base` (the class id when unknown), as
// every built-in document is titled.
models::QuestionSet titled_by_label(models::QuestionSet set, const fs::path& base) {
  if (auto cfg = models::load_planning_file(models::planning_path(base)); cfg)
    if (auto it = cfg->classes.find(set.classe); it != cfg->classes.end() && !it->second.label.empty())
      set.classe = it->second.label;
  return set;
}

models::QuestionSet library_set(const models::QuestionSetDto& dto) {
  return models::question_set_from_list(dto.classe, dto.date, models::questions_from_dtos(dto.questions));
}

}  // namespace

FolderDate folder_date(std::string_view date) {
  auto parts = split_underscores(date);
  if (parts.size() == 3) return {parse_year(parts[2]), parse_month(parts[1])};
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<std::int32_t>(tm.tm_year + 1900), static_cast<std::uint32_t>(tm.tm_mon + 1)};
}

std::string month_folder(std::uint32_t month) {
  std::string s = json::number_text(month);
  if (s.size() < 2) s.insert(0, "0");
  return s;
}

std::expected<HeaderList, std::string> read_header_list(const nlohmann::json& v) {
  if (!v.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  HeaderList out;
  for (const auto& e : v) {
    if (e.is_null())
      out.emplace_back(std::nullopt);
    else if (e.is_string())
      out.emplace_back(e.get<std::string>());
    else
      return std::unexpected(std::string("invalid type: expected a string or null"));
  }
  return out;
}

std::string preview_latex(const models::QuestionSetDto& question_set, const std::optional<HeaderList>& template_headers) {
  return latex::build_default_question_document(library_set(question_set), std::nullopt, header_text(template_headers));
}

std::expected<latex::CompileResult, std::string> compile_question_set(const CompileQuestionSetRequest& req,
                                                                      const fs::path& resource_dir) {
  const auto start = std::chrono::steady_clock::now();
  auto log = util::logger(log_target::kCompilation);

  auto base = util::validate_path_string(req.generated_base);
  if (!base) return std::unexpected("Chemin generated_base invalide: " + base.error());

  const models::QuestionSet set = library_set(req.question_set);
  // The class and the date become folder and file names: they must not lead out of the base.
  if (auto ok = util::check_class_name(set.classe); !ok) return std::unexpected(ok.error());
  if (!stays_in_folder(set.date)) return std::unexpected(std::string(util::kTraversalError));

  const FolderDate fd = folder_date(set.date);
  const fs::path class_folder = shared::resolve_class_folder(*base, set.classe);
  if (class_folder.parent_path() != *base || !stays_in_folder(class_folder.filename().native()) ||
      class_folder.filename() == "." || class_folder.filename() == "..")
    return std::unexpected(std::string(util::kTraversalError));
  const std::string year = json::number_text(fd.year);
  const std::string month = month_folder(fd.month);
  const fs::path tex_folder = class_folder / "tex" / year / month;
  const fs::path pdf_folder = class_folder / "pdf" / year / month;

  std::error_code ec;
  fs::create_directories(tex_folder, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier TeX: " + ec.message());
  fs::create_directories(pdf_folder, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier PDF: " + ec.message());

  std::string stem;
  if (req.override_filename) {
    // A plain file name only: no separator, no "..".
    if (auto ok = util::check_safe_name(*req.override_filename); !ok) return std::unexpected(ok.error());
    if (req.override_filename->find('\0') != std::string::npos) return std::unexpected(std::string(util::kTraversalError));
    stem = *req.override_filename;
  } else {
    stem = models::next_numbered_file_name(set.date, set.classe, pdf_folder, "pdf");
  }
  const fs::path tex_path = tex_folder / (stem + ".tex");
  // The templates the questions come from: their folders are read and searched, their header lines
  // join the page's own.
  const std::vector<std::optional<std::string>> template_files =
      shared::question_template_files(shared::question_template_names(req.question_set.questions));
  const std::string headers = shared::template_header_lines(template_files, req.template_headers.value_or(HeaderList{}));

  // The document is built from a set whose texts carry source tags, then stripped of them: the
  // same text, with the knowledge of which line came from which question.
  const models::QuestionSet tagged = latex::tag_question_fields(set);
  std::string document;
  std::optional<std::string> model;
  std::optional<std::string> model_notice;
  if (req.template_path) {
    auto m = latex::load_latex_model(*req.template_path);
    if (m) {
      model = std::move(*m);
    } else {
      log->warn("{}", m.error());
      model_notice = "Modèle illisible, document par défaut utilisé : " + *req.template_path;
    }
  }
  if (!model) {
    document = latex::build_default_question_document(titled_by_label(tagged, *base), req.image_path, headers);
  } else {
    // The chosen model made for the questions this set prints.
    model = latex::model_for_set(*model, fs::path(*req.template_path).stem().string(), tagged);
    const std::size_t capacity = latex::count_question_slots(*model);
    const std::size_t count = latex::printed_questions(set).questions.size();
    if (capacity != 0 && count > capacity) {
      return std::unexpected("Le modèle sélectionné ne supporte que " + json::number_text(static_cast<std::int64_t>(capacity)) +
                             " question(s), mais la série en compte " + json::number_text(static_cast<std::int64_t>(count)) +
                             ". Choisissez un modèle compatible (capacité >= " +
                             json::number_text(static_cast<std::int64_t>(count)) + ").");
    }
    std::optional<std::string> styles;
    if (model->find("%stylesIci") != std::string::npos) {
      std::error_code cwd_ec;
      fs::path cwd = fs::current_path(cwd_ec);
      styles = latex::load_section_styles(
          latex::section_style_candidates(cwd, shared::workspace_root(), shared::app_resource_dir()));
    }
    latex::ImageOptions images{req.image_path, req.sticker_path, req.image_calculatrice_path};
    // "%niveau%" names the class as the planning does; files keep its id.
    document = latex::build_question_set_document(titled_by_label(tagged, *base), *model, images, headers, styles,
                                                  req.timer_seconds);
  }
  latex::MappedDocument mapped = latex::strip_question_tags(document);

  if (auto w = util::write_file_atomic(tex_path, mapped.text); !w)
    return std::unexpected("Impossible d'écrire le fichier .tex: " + w.error());

  const std::optional<std::string> program_setting =
      req.lualatex_path.empty() ? std::nullopt : std::optional<std::string>(req.lualatex_path);
  latex::LatexCompilerConfig config = latex::make_compiler_config(program_setting, resource_dir);
  config.stop = req.stop;
  // What the sandboxed run may read besides the system and TeX trees.
  shared::allow_compile_reads(config, {req.image_path, req.sticker_path, req.image_calculatrice_path},
                              {req.template_path}, template_files);

  // Page 1's drawer gets ready while LuaLaTeX runs: once the PDF exists, only the drawing is left.
  std::optional<FirstPageDrawer> first_page;
  if (req.first_page_image) first_page.emplace(pdf_folder, stem, kPageTimeBudget, req.first_page_width);
  latex::CompileRun run{std::move(config), tex_path, tex_folder, shared::kSeriesPasses > 1, std::move(mapped.map), set, {}};
  if (model_notice) run.notices.push_back(*model_notice);
  latex::CompileReport report = latex::compile_and_report(run, start);
  latex::CompileResult& result = report.result;
  const fs::path final_pdf = pdf_folder / (stem + ".pdf");
  if (!report.built_pdf) {
    // The series' folder holds what its last compile made, or nothing: never an earlier layout's PDF.
    shared::remove_series_output(final_pdf);
    return result;
  }

  const fs::path& built_pdf = *report.built_pdf;
  // A PDF that cannot be placed leaves nothing of an earlier compile either.
  auto not_placed = [&](const std::string& why) -> std::expected<latex::CompileResult, std::string> {
    shared::remove_series_output(final_pdf);
    return std::unexpected("Impossible de copier le PDF: " + why);
  };
  // Page 1 is drawn here, from LuaLaTeX's PDF, before Ghostscript starts on it: the screen shows it
  // from the answer instead of asking for it while the compression runs.
  if (first_page) {
    if (auto images = first_page->draw(built_pdf)) {
      result.page_images = std::move(*images);
    } else {
      // The PDF stands; the screen says why it shows no page.
      log->warn("Page 1 non dessinee : {}", images.error());
      result.errors.push_back("Page 1 non dessinée : " + images.error());
    }
  }
  if (req.compress_pdf.value_or(true)) {
    std::optional<fs::path> hint;
    if (!req.lualatex_path.empty() && req.lualatex_path != "lualatex") hint = fs::path(req.lualatex_path);
    auto gs = latex::find_ghostscript(hint);
    if (req.compress_later) {
      if (auto c = latex::copy_then_compress_later(gs, built_pdf, final_pdf); !c) return not_placed(c.error());
    } else {
      auto c = latex::compress_pdf_with_ghostscript(gs, built_pdf, final_pdf);
      if (!c) return not_placed(c.error());
      if (*c) result.errors.push_back(std::move(**c));  // compression skipped, said once
      fs::remove(built_pdf, ec);
    }
  } else {
    if (auto c = util::copy_child_output(built_pdf, final_pdf); !c) return not_placed(c.error());
    fs::remove(built_pdf, ec);
  }

  // What the PDF shows, so a series written again later marks it outdated (models/series_pdf.hpp).
  if (auto recorded = models::record_pdf_series(final_pdf, models::printed_fingerprint(set.questions)); !recorded)
    log->warn("{}", recorded.error());
  result.pdf_path = util::path_display(final_pdf);
  // Page 1 drawn to the screen's width is the answer's; the series keeps it at the size of its pages.
  if (first_page && first_page->drawn_dpi() != 0 && first_page->drawn_dpi() < kDefaultDpi)
    draw_first_page_at_full_size(final_pdf);
  if (req.open_after) {
    if (auto o = latex::open_pdf(run.config, final_pdf); !o)
      log->warn("Impossible d'ouvrir le PDF: {}", o.error().text());
  }
  result.duration_ms = elapsed_ms(start);
  return result;
}

}  // namespace vz::compilation
