// The records of the month files, kept by path while the file's identity does not change.
#include "core/models/month_file_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/util/read_file.hpp"

namespace vz::models {

namespace {

struct Identity {
  std::uint64_t size = 0, inode = 0, device = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A file younger than this may still change without its size or time showing it.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// The texts kept, at most (their records take a few times as much).
constexpr std::uint64_t kMaxKeptBytes = std::uint64_t{96} << 20;

struct Entry {
  Identity id;
  std::shared_ptr<const MonthlyDatabase> records;
  std::list<std::string>::iterator use;
};

struct Cache {
  std::mutex m;
  std::unordered_map<std::string, Entry> entries;
  std::list<std::string> uses;  // most recently used first
  std::uint64_t kept = 0;

  void drop(std::unordered_map<std::string, Entry>::iterator it) {
    kept -= it->second.id.size;
    uses.erase(it->second.use);
    entries.erase(it);
  }

  // The records kept for `key` when the file still has identity `id` (marked as just used); an
  // entry of an older identity is dropped. The caller holds `m`.
  std::shared_ptr<const MonthlyDatabase> kept_for(const std::string& key, const Identity& id) {
    auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    if (!(it->second.id == id)) {
      drop(it);
      return nullptr;
    }
    uses.splice(uses.begin(), uses, it->second.use);
    return it->second.records;
  }
};

Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::shared_ptr<const MonthlyDatabase> month_file_records(const std::filesystem::path& file) {
  const std::string key = file.lexically_normal().native();
  auto before = identity_of(file);
  if (!before) {
    forget_month_file(file);
    return nullptr;
  }
  Cache& c = cache();
  {
    std::lock_guard lock(c.m);
    if (auto records = c.kept_for(key, *before)) return records;
  }
  auto text = util::read_regular_file(file);
  if (!text) return nullptr;
  auto db = read_monthly_database(*text);
  if (!db) return nullptr;
  auto records = std::make_shared<const MonthlyDatabase>(std::move(*db));
  auto after = identity_of(file);
  if (!after || !(*after == *before) || after->mtime_ns > now_ns() - kSettledNs || after->size > kMaxKeptBytes)
    return records;
  std::lock_guard lock(c.m);
  if (auto it = c.entries.find(key); it != c.entries.end()) c.drop(it);
  c.uses.push_front(key);
  c.entries.emplace(key, Entry{*after, records, c.uses.begin()});
  c.kept += after->size;
  while (c.kept > kMaxKeptBytes && !c.uses.empty()) c.drop(c.entries.find(c.uses.back()));
  return records;
}

std::vector<std::shared_ptr<const MonthlyDatabase>> month_files_records(const std::vector<std::filesystem::path>& files) {
  std::vector<std::shared_ptr<const MonthlyDatabase>> out(files.size());
  // The files kept and unchanged first, at once; the others are shared out between the threads.
  std::vector<std::size_t> to_read;
  {
    Cache& c = cache();
    for (std::size_t k = 0; k < files.size(); ++k) {
      auto id = identity_of(files[k]);
      std::lock_guard lock(c.m);
      if (id) out[k] = c.kept_for(files[k].lexically_normal().native(), *id);
      if (!out[k]) to_read.push_back(k);
    }
  }
  constexpr std::size_t kThreads = 4;
  const std::size_t threads = std::min({kThreads, to_read.size(), std::size_t{std::max(1u, std::thread::hardware_concurrency())}});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < to_read.size();) out[to_read[i]] = month_file_records(files[to_read[i]]);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  helpers.clear();  // joined
  return out;
}

void forget_month_file(const std::filesystem::path& file) {
  Cache& c = cache();
  std::lock_guard lock(c.m);
  if (auto it = c.entries.find(file.lexically_normal().native()); it != c.entries.end()) c.drop(it);
}

}  // namespace vz::models
