#include "core/latex/compile_result.hpp"
#include "core/latex/text.hpp"

#include <charconv>

#include "core/json/fields.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {
// Every key is the member's name in camelCase; the PDF and the log are written null when absent, the
// located errors left out.
constexpr auto result_fields = [](auto& r, auto&& f) {
  constexpr auto null = json::Write::NullWhenNone;
  f("success", r.success);
  f("pdf_path", r.pdf_path, null);
  f("tex_path", r.tex_path);
  f("log", r.log, null);
  VZ_FIELDS(f, r, errors, parsed_errors, duration_ms, page_images, latex_errors);
  f("duration_untypical", r.duration_untypical, json::Write::UnlessDefault);
};
}  // namespace

nlohmann::ordered_json to_ordered_json(const CompileResult& r) {
  return json::write_fields(r, result_fields, json::Naming::Camel);
}
void to_json(nlohmann::ordered_json& j, const CompileResult& r) { j = to_ordered_json(r); }
nlohmann::json to_json_value(const CompileResult& r) { return json::to_generic(to_ordered_json(r)); }

CompileResult lualatex_unavailable_result(const LatexCompileError& error, std::string tex_path,
                                          std::uint64_t duration_ms) {
  CompileResult r;
  r.success = false;
  r.tex_path = std::move(tex_path);
  const std::string text = error.text();
  r.errors = {text};
  r.parsed_errors = {LatexDiagnostic{"error", text, std::nullopt, std::nullopt, std::nullopt}};
  r.duration_ms = duration_ms;
  return r;
}

bool put_log_errors_first(CompileResult& r, std::string_view log, const DocumentSourceMap& map,
                          const models::QuestionSet& set) {
  std::vector<LatexErrorLocation> located = locate_latex_errors(log, map, set);
  std::vector<std::string> lines = latex_error_lines(located);
  const bool any = !located.empty();
  r.latex_errors = std::move(located);
  lines.insert(lines.end(), std::make_move_iterator(r.errors.begin()), std::make_move_iterator(r.errors.end()));
  r.errors = std::move(lines);
  return any;
}

namespace {
std::uint64_t elapsed_since(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}
}  // namespace

namespace {
// The French lines naming the files the run did not find, with the folders it searched beside the
// model. A file the sandbox refused is named by its refusal (among `said`), not as missing.
std::vector<std::string> missing_file_lines(const std::optional<std::string>& log, const CompileRun& run,
                                            const std::vector<std::string>& said) {
  std::vector<std::string> out;
  if (!log) return out;
  std::vector<std::string> searched;
  for (const auto& f : run.config.search_folders) searched.push_back(util::path_display(f));
  auto refused = [&](const std::string& name) {
    for (const auto& line : said) {
      if (!line.starts_with(kRefusedReadLead)) continue;
      const std::string_view rest = std::string_view(line).substr(kRefusedReadLead.size());
      const auto end = rest.find(" n'est pas lisible");
      const std::string_view path = rest.substr(0, end);
      if (path == name || path.ends_with("/" + name)) return true;
    }
    return false;
  };
  for (const auto& name : missing_files(*log))
    if (!refused(name)) out.push_back(missing_file_message(name, searched));
  return out;
}
}  // namespace

CompileReport report_compile(const CompileRun& run, const std::expected<LatexCompileOutput, LatexCompileError>& compiled,
                             std::chrono::steady_clock::time_point start) {
  CompileReport report;
  CompileResult& r = report.result;
  r.tex_path = util::path_display(run.tex_path);
  const std::string stem = compile_stem(run.tex_path);
  std::optional<std::string> log;
  if (auto bytes = util::read_child_output(run.output_dir / (stem + ".log"))) log = util::utf8_lossy(*bytes);
  const fs::path pdf = run.output_dir / (stem + ".pdf");
  std::error_code ec;
  std::optional<std::string> failure;
  if (!compiled)
    failure = compiled.error().text();
  else if (!fs::is_regular_file(fs::symlink_status(pdf, ec)))
    failure = LatexCompileError{LatexCompileError::Kind::PdfNotGenerated, pdf, {}, {}}.text();
  // A file LuaLaTeX did not find is said first, in French, on a failure and on a success alike.
  std::vector<std::string> said = failure ? text_lines(*failure) : std::vector<std::string>{};
  if (compiled) said.insert(said.end(), compiled->warnings.begin(), compiled->warnings.end());
  const std::vector<std::string> missing = missing_file_lines(log, run, said);
  if (failure) {
    r.success = false;
    r.errors = missing;
    for (auto& line : text_lines(*failure)) r.errors.push_back(std::move(line));
    r.errors.insert(r.errors.end(), run.notices.begin(), run.notices.end());
    r.latex_errors = log ? locate_latex_errors(*log, run.map, run.set) : std::vector<LatexErrorLocation>{};
    if (log) r.parsed_errors = parse_latex_log(*log);
    // A file the run was refused is named among the diagnostics too (TeX's log does not say it).
    std::vector<LatexDiagnostic> refused;
    for (const auto& line : r.errors)
      if (line.starts_with(kRefusedReadLead) || line.starts_with(kMissingFileLead))
        refused.push_back({"error", line, std::nullopt, std::nullopt, std::nullopt});
    r.parsed_errors.insert(r.parsed_errors.begin(), refused.begin(), refused.end());
    r.log = std::move(log);
  } else {
    r.success = true;
    r.duration_untypical = !duration_is_typical(*compiled);
    r.pdf_path = util::path_display(pdf);
    report.built_pdf = pdf;
    r.errors = run.notices;
    r.errors.insert(r.errors.end(), compiled->warnings.begin(), compiled->warnings.end());
    // A complete PDF can hide LaTeX errors (TeX goes on in non-stop mode): they come first.
    put_log_errors_first(r, log.value_or(std::string()), run.map, run.set);
    // A PDF drawn without one of its files (a picture's empty box, an \include left out) is no
    // plain success: the file counts among its LaTeX errors.
    if (!missing.empty()) {
      r.errors.insert(r.errors.begin(), missing.begin(), missing.end());
      std::vector<LatexErrorLocation> located;
      for (const auto& line : missing) located.push_back(LatexErrorLocation{.message = line});
      located.insert(located.end(), r.latex_errors->begin(), r.latex_errors->end());
      r.latex_errors = std::move(located);
    }
  }
  r.duration_ms = elapsed_since(start);
  return report;
}

CompileReport compile_and_report(const CompileRun& run, std::chrono::steady_clock::time_point start) {
  if (auto found = find_lualatex(run.config); !found) {
    CompileReport report;
    report.result = lualatex_unavailable_result(found.error(), util::path_display(run.tex_path), elapsed_since(start));
    report.result.errors.insert(report.result.errors.end(), run.notices.begin(), run.notices.end());
    return report;
  }
  // A PDF left by an earlier run must never pass for this run's.
  std::error_code ec;
  fs::remove(run.output_dir / (compile_stem(run.tex_path) + ".pdf"), ec);
  return report_compile(run, compile_latex(run.config, run.tex_path, run.output_dir, run.two_pass), start);
}

bool has_latex_errors(const CompileResult& r) {
  return !r.success || (r.latex_errors && !r.latex_errors->empty());
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : split_lines(text)) out.emplace_back(line);
  return out;
}

}  // namespace vz::latex
