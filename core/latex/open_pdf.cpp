/*
 * Hands a PDF to the desktop's opener without waiting for the viewer, so success means only that
 * the opener was started, not that the document is on screen.
 */
#include "core/latex/open_pdf.hpp"

#include "core/latex/compiler.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/process.hpp"

namespace vz::latex {

std::expected<void, LatexCompileError> open_pdf(const LatexCompilerConfig&, const std::filesystem::path& pdf) {
  auto log = util::logger(log_target::kLatexCompiler);
  auto r = util::launch_detached("xdg-open", {pdf.native()});
  if (!r) {
    log->warn("Impossible d'ouvrir le PDF: {}", r.error());
    return std::unexpected(LatexCompileError::io(r.error()));
  }
  log->info("PDF ouvert: {}", quoted_path(pdf));
  return {};
}

}  // namespace vz::latex
