/*
 * Writes the given bytes to a sibling file and logs a warning whether or not that works, returning
 * nothing to the caller.
 */
#include "core/sharing/damaged.hpp"

#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"

namespace vz::sharing {

void keep_damaged_copy(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path aside = file;
  // Appends to the file name itself: "queue.json" becomes "queue.json.damaged", keeping its
  // extension.
  aside += ".damaged";
  auto log = util::logger("vz::sharing");
  if (auto w = util::write_file_atomic(aside, bytes); w)
    log->warn("{} illisible, remplace; copie gardee dans {}", file.string(), aside.string());
  else
    log->warn("{} illisible, remplace sans copie ({})", file.string(), w.error());
}

}  // namespace vz::sharing
