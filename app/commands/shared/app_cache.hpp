#pragma once
// A small persistent key/value store of texts in $XDG_CONFIG_HOME/vi-zaravu/cache.json,
// written through on every change.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace vz::shared {

class AppCache {
 public:
  // Loads the file at `path`: missing, unreadable or malformed gives an empty cache (silent).
  // A malformed file is set aside (renamed) at the first change instead of being overwritten.
  explicit AppCache(std::filesystem::path path);
  AppCache(const AppCache&) = delete;
  AppCache& operator=(const AppCache&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A copy of the entries (tests, inspection).
  std::map<std::string, std::string> entries() const;
  // Marks the lock as poisoned, as an operation failing inside it would (tests only).
  void poison_for_tests();

 private:
  friend std::optional<std::string> cache_get(const AppCache&, std::string_view);
  friend std::expected<void, std::string> cache_set(AppCache&, std::string_view, std::string_view);
  friend std::expected<void, std::string> cache_delete(AppCache&, std::string_view);
  friend std::expected<void, std::string> cache_clear(AppCache&);
  void reload_locked();
  std::expected<void, std::string> persist_locked();
  std::expected<void, std::string> set_aside_broken_file_locked();

  std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  bool poisoned_ = false;
  bool broken_file_ = false;  // the file exists but did not load: keep it aside before writing
  std::map<std::string, std::string> map_;
};

// $XDG_CONFIG_HOME/vi-zaravu/cache.json (./vi-zaravu/cache.json without a config folder).
std::filesystem::path app_cache_path();
// An AppCache on app_cache_path().
std::unique_ptr<AppCache> load_app_cache();

std::optional<std::string> cache_get(const AppCache& cache, std::string_view key);
std::expected<void, std::string> cache_set(AppCache& cache, std::string_view key, std::string_view value);
std::expected<void, std::string> cache_delete(AppCache& cache, std::string_view key);
std::expected<void, std::string> cache_clear(AppCache& cache);

// The file form of a map: indented by two spaces, keys in byte order, no final line end.
std::string app_cache_text(const std::map<std::string, std::string>& map);

}  // namespace vz::shared
