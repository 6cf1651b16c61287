/*
 * Keeps a map of texts in memory and mirrors it to a JSON file. Lookups are answered from memory
 * under a shared lock; setting or deleting a key takes the exclusive lock, then the file's lock,
 * reloads the file, applies the change and writes the whole map back. A file that exists but does
 * not load is renamed aside before a new one takes its place. An exception escaping from a change
 * poisons the cache: from then on lookups find nothing and changes return an error.
 */
#include "app/commands/shared/app_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/util/read_file.hpp"
#include "app/commands/shared/platform.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"

namespace fs = std::filesystem;

namespace vz::shared {
namespace {

const std::string kPoisoned = "Lock error: poisoned lock: another task failed inside";

// `absent` and `broken` both yield no entries, but only a broken file has content that must be set
// aside before a write.
enum class LoadState { absent, loaded, broken };

// `out` is assigned only once the whole file has been accepted, so a failed load leaves it
// untouched. One value that is not a text rejects the file: {"a":"x","b":1} is broken, not a map
// holding only "a".
LoadState load_file(const fs::path& path, std::map<std::string, std::string>& out) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return LoadState::absent;
  auto text = util::read_regular_file(path);
  if (!text) return LoadState::broken;
  auto value = json::parse_value(*text);
  if (!value || !value->is_object()) return LoadState::broken;
  std::map<std::string, std::string> map;
  for (const auto& [k, v] : value->items()) {
    if (!v.is_string()) return LoadState::broken;
    map[k] = v.get<std::string>();
  }
  out = std::move(map);
  return LoadState::loaded;
}

// Runs `f` under the exclusive lock, poisoning it when an exception escapes.
template <class F>
auto guarded(std::shared_mutex& m, bool& poisoned, F&& f) -> std::expected<void, std::string> {
  // The flag is read under the same lock that protects it. An error returned by `f` does not
  // poison the cache; only an exception does, and it still reaches the caller.
  std::unique_lock lock(m);
  if (poisoned) return std::unexpected(kPoisoned);
  try {
    return f();
  } catch (...) {
    poisoned = true;
    throw;
  }
}

}  // namespace

AppCache::AppCache(fs::path path) : path_(std::move(path)) {
  broken_file_ = load_file(path_, map_) == LoadState::broken;
}

std::map<std::string, std::string> AppCache::entries() const {
  std::shared_lock lock(mutex_);
  return map_;
}

void AppCache::poison_for_tests() {
  std::unique_lock lock(mutex_);
  poisoned_ = true;
}

// A cache file that did not load is renamed to cache.json.broken (or .broken-2, ...) before the
// first change writes a new one, so that its content is not lost.
std::expected<void, std::string> AppCache::set_aside_broken_file_locked() {
  // The caller holds the exclusive lock, as for the other `_locked` methods.
  if (!broken_file_) return {};
  std::error_code ec;
  // symlink_status looks at the link itself, which is also what the rename moves. If nothing is
  // there any more, there is nothing to keep and the flag is dropped.
  auto st = fs::symlink_status(path_, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    broken_file_ = false;
    return {};
  }
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = path_;
    // The first name is cache.json.broken; if it is taken, n = 2 gives cache.json.broken-2, and so
    // on up to -999.
    aside += n == 1 ? std::string(".broken") : ".broken-" + std::to_string(n);
    // RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST, so a file set aside
    // earlier is not overwritten.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      broken_file_ = false;
      return {};
    }
    if (errno == EEXIST) continue;
    // Some kernels and file systems do not support the flag. A plain rename would replace its
    // target, so the name is tested first.
    if (errno == EINVAL || errno == ENOSYS) {
      std::error_code xec;
      if (fs::exists(fs::symlink_status(aside, xec))) continue;
      std::error_code rec;
      fs::rename(path_, aside, rec);
      if (rec) return std::unexpected(detail::error_text(rec));
      broken_file_ = false;
      return {};
    }
    return std::unexpected(detail::error_text(std::error_code(errno, std::generic_category())));
  }
  // With all 999 names taken the change fails, and the broken file stays where it is.
  return std::unexpected(std::string("File exists"));
}

// Another instance of the program may have changed the file since it was read: a change starts
// from the file's current entries (under the file's lock), so it never drops theirs.
void AppCache::reload_locked() {
  std::map<std::string, std::string> now;
  switch (load_file(path_, now)) {
    case LoadState::loaded:
      map_ = std::move(now);
      broken_file_ = false;
      break;
    case LoadState::absent:
      // A file removed in the meantime means its entries are gone, so the copy in memory is
      // emptied as well.
      map_.clear();
      broken_file_ = false;
      break;
    case LoadState::broken:
      // The entries in memory are kept here: the next write sets the broken file aside and saves
      // them with the change.
      broken_file_ = true;
      break;
  }
}

std::expected<void, std::string> AppCache::persist_locked() {
  // A bare file name has no parent, and there is then no folder to create.
  if (path_.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    if (ec) return std::unexpected(detail::error_text(ec));
  }
  // This must come before the write, which would replace the broken file.
  if (auto r = set_aside_broken_file_locked(); !r) return r;
  std::string text;
  try {
    // A failure to serialize is turned into an error here; left to escape, it would poison the
    // cache through guarded().
    text = app_cache_text(map_);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return util::write_file_atomic(path_, text);
}

fs::path app_cache_path() {
  fs::path base = roaming_data_folder().value_or(fs::path("."));
  return base / "vi-zaravu" / "cache.json";
}

std::unique_ptr<AppCache> load_app_cache() { return std::make_unique<AppCache>(app_cache_path()); }

std::string app_cache_text(const std::map<std::string, std::string>& map) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : map) j[k] = v;
  return json::to_file_text(j);
}

std::optional<std::string> cache_get(const AppCache& cache, std::string_view key) {
  std::shared_lock lock(cache.mutex_);
  if (cache.poisoned_) return std::nullopt;
  auto it = cache.map_.find(std::string(key));
  if (it == cache.map_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> cache_set(AppCache& cache, std::string_view key, std::string_view value) {
  return guarded(cache.mutex_, cache.poisoned_, [&]() {
    // The file lock lives until the lambda returns, so it covers both the reload and the write.
    // Released between the two, it would let another instance's change be overwritten.
    util::PathLock file_lock = util::lock_path(cache.path_);
    cache.reload_locked();
    cache.map_.insert_or_assign(std::string(key), std::string(value));
    return cache.persist_locked();
  });
}

std::expected<void, std::string> cache_delete(AppCache& cache, std::string_view key) {
  return guarded(cache.mutex_, cache.poisoned_, [&]() {
    util::PathLock file_lock = util::lock_path(cache.path_);
    cache.reload_locked();
    // Deleting an unknown key is not an error; the file is still written.
    cache.map_.erase(std::string(key));
    return cache.persist_locked();
  });
}

std::expected<void, std::string> cache_clear(AppCache& cache) {
  return guarded(cache.mutex_, cache.poisoned_, [&]() -> std::expected<void, std::string> {
    cache.map_.clear();
    std::error_code ec;
    auto st = fs::status(cache.path_, ec);
    if (ec || st.type() == fs::file_type::not_found) return {};
    // A broken file is renamed rather than removed, so clearing the cache keeps its content too.
    if (cache.broken_file_) return cache.set_aside_broken_file_locked();
    std::error_code rec;
    fs::remove(cache.path_, rec);
    if (rec) return std::unexpected(detail::error_text(rec));
    return {};
  });
}

}  // namespace vz::shared
