#pragma once
// The one sync of files written atomically with `durable = false` (core/util/atomic_file.hpp) that
// must reach the disk all the same, all together at the end rather than each on its own: a
// workspace's default files, copied from the program's resources.
//
//   for (...) util::create_file_atomic(dest, bytes, {.durable = false});   // atomic, not synced
//   util::sync_written_files(written);                                     // one pass at the end
#include <cstddef>
#include <filesystem>
#include <vector>

namespace vz::util {

// Each file fsynced (opened without following a link), then each folder holding them once. Files
// or folders gone meanwhile are skipped; returns how many files were synced. Implemented beside the
// atomic writes (atomic_file.cpp).
std::size_t sync_written_files(const std::vector<std::filesystem::path>& files);

}  // namespace vz::util
