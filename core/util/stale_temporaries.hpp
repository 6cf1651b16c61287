#pragma once
// The temporaries of atomic writes (core/util/atomic_file) that a killed run left behind.
#include <chrono>
#include <cstddef>
#include <filesystem>

namespace vz::util {

// Removes the temporaries that an interrupted write left beneath `root` (a killed program): regular
// files named ".<name>.tmp-" + six letters or digits (or Ghostscript's "gs<pid>-<n>") whose last
// change is older than `min_age`, so that a write of another instance still running is left alone.
// Links are not followed; folders deeper than `max_depth` are not visited. Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& root, std::chrono::seconds min_age,
                                     int max_depth = 12);

}  // namespace vz::util
