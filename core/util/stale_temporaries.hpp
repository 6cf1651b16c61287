#pragma once
// The temporaries that a killed run of the program left behind, removed at start-up.
//
//   std::size_t n = vz::util::remove_stale_temporaries(workspace, std::chrono::minutes(15));
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace vz::util {

// Removes the temporaries that an interrupted write left beneath `root`: regular files whose name
// has the form of every temporary the program writes (is_temporary_name of core/util/atomic_file)
// and whose last change is older than `min_age`, so that a write of another instance still running
// is left alone. Links are not followed; folders deeper than `max_depth` are not visited (1: the
// files directly in `root` only). Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& root, std::chrono::seconds min_age,
                                     int max_depth = 12);

}  // namespace vz::util
