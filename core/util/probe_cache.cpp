/*
 * Answers a repeated program run from a process-wide map keyed by the arguments and the resolved
 * file's stat data, leaving misses to run_process.
 */
#include "core/util/probe_cache.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

namespace vz::util {

namespace {

struct ProbeKey {
  std::string path;
  std::vector<std::string> args;
  dev_t dev;
  ino_t ino;
  off_t size;
  std::int64_t mtime_ns, ctime_ns;
  // The map's order rests on this tuple: a field left out would make differing keys count as
  // equal.
  auto tie() const { return std::tie(path, args, dev, ino, size, mtime_ns, ctime_ns); }
  bool operator<(const ProbeKey& o) const { return tie() < o.tie(); }
};

std::int64_t ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::expected<ProcessResult, std::string> run_probe_cached(const ProcessSpec& spec) {
  auto found = find_program(spec.program);
  struct stat st {};
  // Without a file identity there is no key; run_process reports the error itself.
  if (!found || ::stat(found->c_str(), &st) != 0) return run_process(spec);
  ProbeKey key{found->native(), spec.args, st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
  static std::mutex m;
  static std::map<ProbeKey, ProcessResult> answers;
  {
    std::lock_guard lock(m);
    if (auto it = answers.find(key); it != answers.end()) return it->second;
  }
  // Run unlocked, so a slow probe delays no other; two threads missing together both run it, and
  // the later answer stays.
  auto r = run_process(spec);
  if (r) {
    std::lock_guard lock(m);
    answers.insert_or_assign(std::move(key), *r);
  }
  return r;
}

}  // namespace vz::util
