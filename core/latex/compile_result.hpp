#pragma once
// The result record of every compile command, the naming rule of generated documents, and the
// writing of a .tex file.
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
};

// The eight keys in the record's order: success, pdfPath, texPath, log, errors, parsedErrors,
// durationMs, pageImages (the front-end answer), then "latexErrors" when present.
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

// "ZR_<date>_<classe>", or "ZR<n+1>_<date>_<classe>" after the highest n of the folder's
// "ZR<n>_<date>_<classe>.<extension>" files ("ZR_..." counting as 1).
std::string next_numbered_file_name(std::string_view date, std::string_view classe, const std::filesystem::path& folder,
                                    std::string_view extension);

// Creates the parent folders and writes the text (atomically); errors are of kind Io.
std::expected<void, LatexCompileError> save_latex_file(const std::filesystem::path& path, std::string_view text);

// Lines of a text split at line feeds (a carriage return before one removed, no empty last line).
std::vector<std::string> text_lines(std::string_view text);

}  // namespace vz::latex
