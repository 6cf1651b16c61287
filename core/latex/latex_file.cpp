#include "core/latex/latex_file.hpp"

#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {

namespace fs = std::filesystem;

std::expected<void, LatexCompileError> save_latex_file(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(LatexCompileError::io(ec.message()));
  }
  if (auto w = util::write_file_atomic(path, text); !w) return std::unexpected(LatexCompileError::io(w.error()));
  util::logger(log_target::kLatexGenerator)->info("Fichier LaTeX sauvegarde: {}", util::utf8_lossy(path.native()));
  return {};
}

}  // namespace vz::latex
