/*
 * Writes a generated document to disk and splices a template's header lines into one. Failures to
 * create the folders or write the file both come back as an Io error carrying the system's or
 * writer's message, and success is logged.
 */
#include "core/latex/latex_file.hpp"

#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {

namespace fs = std::filesystem;

std::expected<void, LatexCompileError> save_latex_file(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    // A bare file name has no parent path, so folder creation is skipped for it.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(LatexCompileError::io(ec.message()));
  }
  if (auto w = util::write_file_atomic(path, text); !w) return std::unexpected(LatexCompileError::io(w.error()));
  util::logger(log_target::kLatexGenerator)->info("Fichier LaTeX sauvegarde: {}", util::utf8_lossy(path.native()));
  return {};
}

std::string with_header_lines(std::string document, std::string_view header_lines) {
  if (header_lines.empty()) return document;
  constexpr std::string_view kMark = "%%ZR_HEADERS%%";
  if (auto at = document.find(kMark); at != std::string::npos) {
    document.replace(at, kMark.size(), header_lines);
    return document;
  }
  // The first \begin{document} that no '%' of its line comments out.
  constexpr std::string_view kBegin = "\\begin{document}";
  for (auto at = document.find(kBegin); at != std::string::npos; at = document.find(kBegin, at + 1)) {
    const auto line_start = document.rfind('\n', at);
    const auto from = line_start == std::string::npos ? 0 : line_start + 1;
    if (std::string_view(document).substr(from, at - from).find('%') != std::string_view::npos) continue;
    // The added newline keeps \begin{document} on its own line, so a header that ends in a "%"
    // comment cannot swallow it.
    document.insert(at, std::string(header_lines) + "\n");
    break;
  }
  return document;
}

}  // namespace vz::latex
