#pragma once
// The result record of every compile command, and the one place that turns a LuaLaTeX run into it.
// Generated documents are named by models::next_numbered_file_name (core/models/naming.hpp); a .tex
// file is written by save_latex_file (core/latex/latex_file.hpp).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/latex/compiler.hpp"
#include "core/latex/diagnostics.hpp"
#include "core/latex/source_map.hpp"
#include "core/models/question_set.hpp"

namespace vz::latex {

struct CompileResult {
  bool success = false;
  std::optional<std::string> pdf_path;  // display form
  std::string tex_path;                 // display form
  std::optional<std::string> log;
  std::vector<std::string> errors;
  std::vector<LatexDiagnostic> parsed_errors;
  std::uint64_t duration_ms = 0;
  std::vector<std::string> page_images;
  // The LaTeX errors of the log ("!" lines), each with the question and field it points at where
  // the log tells: written as a ninth key "latexErrors" only when present. compile_question_set
  // always fills it (an empty list when the log holds no error), after a success too: a PDF can
  // be complete although TeX stopped on errors, and those error lines then come first in `errors`.
  // Each entry: {"message", "line", "context", "question", "field"}, where `question` is the
  // question's number (1-based) and `field` "enonce", "reponse", "details" or "theme", both null
  // when the error lies outside the questions' texts (see locate_latex_errors).
  std::optional<std::vector<LatexErrorLocation>> latex_errors;
  // The duration is no guide to the next compile's (latex::duration_is_typical: this run built its
  // font names database or fonts a later run finds made): the screens leave it out of the expected
  // duration. Written as "durationUntypical": true only when true.
  bool duration_untypical = false;
};

// The eight keys in the record's order: success, pdfPath, texPath, log, errors, parsedErrors,
// durationMs, pageImages (the front-end answer), then "latexErrors" when present, then
// "durationUntypical" when true.
nlohmann::ordered_json to_ordered_json(const CompileResult& r);
void to_json(nlohmann::ordered_json& j, const CompileResult& r);
// The same keys and values in ascending byte order (WebSocket replies).
nlohmann::json to_json_value(const CompileResult& r);

// The answer of a compile whose LuaLaTeX could not be started (not found, or a program refused):
// the driver's one sentence as the only error line and the only diagnostic.
CompileResult lualatex_unavailable_result(const LatexCompileError& error, std::string tex_path,
                                          std::uint64_t duration_ms);

// A complete PDF can hide LaTeX errors (TeX goes on in non-stop mode). For a compile that gave its
// PDF: `latex_errors` = the log's errors located through the map (an empty map and set locate
// none), and their lines (naming the macro and the question where known) put first in `errors`.
// Returns whether the log holds any error. Every compile path reports through this, so a PDF made
// with errors is never shown as a plain success.
bool put_log_errors_first(CompileResult& r, std::string_view log, const DocumentSourceMap& map = {},
                          const models::QuestionSet& set = {});

// ---- running a compile and reporting it: the one place that turns a LuaLaTeX run into a result

// What a compile is and how its log is read back.
struct CompileRun {
  LatexCompilerConfig config;
  std::filesystem::path tex_path;    // the document, already written
  std::filesystem::path output_dir;  // where LuaLaTeX's PDF and log land (named after tex_path's stem)
  bool two_pass = false;
  // The document's map and the set it was built from: the log's errors name their question and
  // field (both empty: errors are reported without a place).
  DocumentSourceMap map{};
  models::QuestionSet set{};
  // Lines put after the log's errors and before LuaLaTeX's warnings (a model that could not be
  // read, ...).
  std::vector<std::string> notices{};
};

struct CompileReport {
  CompileResult result;  // pdf_path: the built PDF's display form (callers that move it set theirs)
  std::optional<std::filesystem::path> built_pdf;  // set exactly when result.success
};

// Reports a finished LuaLaTeX run: the log read back (lossy UTF-8), after a failure into `log` and
// `parsedErrors` (null and empty when none was written; after a success `log` stays null), the log's errors located through the map (`latexErrors`, after a
// failure too). Failure: `errors` = the driver's text line by line (the log's "!" lines, or what
// LuaLaTeX printed when it wrote no log), then the notices. Success: the PDF must be in the output
// folder (else "Le PDF n'a pas ete genere: ..."); `errors` = the log's error lines first, then the
// notices, then LuaLaTeX's warnings. `duration_ms` is counted from `start`.
CompileReport report_compile(const CompileRun& run,
                             const std::expected<LatexCompileOutput, LatexCompileError>& compiled,
                             std::chrono::steady_clock::time_point start);

// The whole compile: LuaLaTeX looked for (lualatex_unavailable_result when it does not answer), a
// PDF left by an earlier run removed, compile_latex, then report_compile. Every compile command
// (series, evaluation sheet, resource studio, template preview) runs through this.
CompileReport compile_and_report(const CompileRun& run, std::chrono::steady_clock::time_point start);

// A compile result whose PDF came with LaTeX errors, or that failed: what every screen and counter
// shows as an error rather than a success.
bool has_latex_errors(const CompileResult& r);

// Lines of a text split at line feeds (a carriage return before one removed, no empty last line).
std::vector<std::string> text_lines(std::string_view text);

}  // namespace vz::latex
