#pragma once
// The temporaries that a killed run of the program left behind, removed at start-up.
//
//   std::size_t n = vz::util::remove_stale_temporaries(workspace, std::chrono::minutes(15));
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::util {

// Removes the temporaries that an interrupted write left beneath `root`: regular files whose name
// has the form of every temporary the program writes (is_temporary_name of core/util/atomic_file)
// and whose last change is older than `min_age`, so that a write of another instance still running
// is left alone. Links are not followed; folders deeper than `max_depth` are not visited (1: the
// files directly in `root` only). Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& root, std::chrono::seconds min_age,
                                     int max_depth = 12);

// A private working folder of this process (a LuaLaTeX run, Ghostscript's temporaries):
// "<parent>/<prefix>XXXXXX" (mode 0700), held for as long as the object lives by a lock (flock) on
// the file "<folder>.lock" beside it, which no child sees (the descriptor is closed on exec). When
// the object goes, the folder goes with everything in it (links removed, never followed), then the
// lock file. A program killed meanwhile leaves both, unheld: remove_abandoned_folders takes them.
class HeldFolder {
 public:
  // Error: the system's text.
  static std::expected<HeldFolder, std::string> create(const std::filesystem::path& parent, std::string_view prefix);
  HeldFolder() = default;
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder and its lock as a killed program would (tests of the sweep).
  void abandon();

 private:
  void release();
  std::filesystem::path path_;
  int lock_ = -1;
};

// Removes the folders "<prefix>..." directly beneath `parent` that no live process holds: a folder
// whose lock file (HeldFolder) can be locked, with its lock file; a folder without one (made by an
// earlier version of the program, or being made this instant) only once it is older than
// `unheld_min_age`. Lock files whose folder is gone go too. Links are never followed. Returns how
// many folders went.
std::size_t remove_abandoned_folders(const std::filesystem::path& parent, std::string_view prefix,
                                     std::chrono::seconds unheld_min_age);

}  // namespace vz::util
