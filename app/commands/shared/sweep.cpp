/*
 * Deletes leftover temporaries in jobs given to spawn, while the choice of folders is made by the
 * caller. sweep_root_once passes the root and its output folders to sweep_folder_once, whose
 * static set drops repeats.
 */
#include "app/commands/shared/sweep.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "app/commands/shared/workspace_root.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/latex/run_folder.hpp"
#include "core/util/log.hpp"
#include "core/util/stale_temporaries.hpp"

namespace vz::shared {

namespace fs = std::filesystem;

namespace {
// Output folders hold level, class and date folders: deeper than that is none of ours.
constexpr int kOutputDepth = 6;
}  // namespace

void sweep_folder_once(const fs::path& folder, int max_depth, const Spawn& spawn) {
  static std::mutex m;
  static std::set<fs::path> swept;
  if (folder.empty()) return;
  std::error_code ec;
  // The canonical form gives two spellings of one folder, or a link and its target, the same key.
  fs::path key = fs::weakly_canonical(folder, ec);
  if (ec) key = folder.lexically_normal();
  {
    std::lock_guard lock(m);
    // The depth is not part of the key: an output folder equal to the root, swept at 12 levels, is
    // not swept again at 6.
    if (!swept.insert(key).second) return;
  }
  spawn([folder, max_depth] {
    std::size_t n = util::remove_stale_temporaries(folder, std::chrono::minutes(15), max_depth);
    if (n) util::logger("va_vodaze")->info("Fichiers temporaires abandonnes supprimes : {}", n);
  });
}

void sweep_root_once(const fs::path& root, const Spawn& spawn) {
  sweep_folder_once(root, 12, spawn);
  for (const auto& out : workspace_output_folders(root)) sweep_folder_once(out, kOutputDepth, spawn);
}

void sweep_working_folders(const Spawn& spawn) {
  spawn([] {
    latex::remove_abandoned_runs();
    if (std::size_t n = latex::remove_abandoned_ghostscript_folders())
      util::logger("va_vodaze")->info("Dossiers temporaires de Ghostscript abandonnes supprimes : {}", n);
  });
}

}  // namespace vz::shared
