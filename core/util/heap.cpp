#include "core/util/heap.hpp"

#include <malloc.h>

#include <mutex>

namespace vz::util {

namespace {
constexpr int kFromSystemBytes = 4 << 20;  // blocks this size and larger are mapped on their own
constexpr int kKeptBytes = 8 << 20;        // free memory kept at the top of each heap
}  // namespace

void keep_freed_memory_for_reuse() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fixed values also end glibc's own adjustment of both thresholds, which starts them at 128 KB.
    ::mallopt(M_MMAP_THRESHOLD, kFromSystemBytes);
    ::mallopt(M_TRIM_THRESHOLD, kKeptBytes);
  });
}

}  // namespace vz::util
