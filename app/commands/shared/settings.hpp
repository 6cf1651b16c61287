#pragma once
// Settings documents settings-*.json of a configuration folder, read through a process-wide
// cache and written atomically. Documents are opaque JSON values (keys kept sorted).
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vz::shared {

// Managed state: the parsed documents by path text. Entries are never removed.
class SettingsCache {
 public:
  SettingsCache() = default;
  SettingsCache(const SettingsCache&) = delete;
  SettingsCache& operator=(const SettingsCache&) = delete;

  // Marks the lock as poisoned, as an operation failing inside it would (tests only).
  void poison_for_tests();

 private:
  friend std::expected<nlohmann::json, std::string> read_settings_document(SettingsCache&, std::string_view,
                                                                           std::string_view);
  friend std::expected<void, std::string> write_settings_document(SettingsCache&, std::string_view,
                                                                  std::string_view, const nlohmann::json&);
  std::shared_ptr<std::mutex> path_lock(const std::string& key);

  std::shared_mutex mutex_;
  bool poisoned_ = false;
  std::unordered_map<std::string, nlohmann::json> map_;
  std::mutex path_locks_mutex_;
  std::unordered_map<std::string, std::weak_ptr<std::mutex>> path_locks_;
};

// The cache key: the text of config_root joined with file_name.
std::string settings_key(std::string_view config_root, std::string_view file_name);

// Accepts only names settings-*.json without "..", "/" or "\".
std::expected<void, std::string> check_settings_file_name(std::string_view file_name);

// The document from the cache, else from the file (then cached).
std::expected<nlohmann::json, std::string> read_settings_document(SettingsCache& cache, std::string_view config_root,
                                                                  std::string_view file_name);
// Writes the document atomically (creating the folder), then caches it.
std::expected<void, std::string> write_settings_document(SettingsCache& cache, std::string_view config_root,
                                                         std::string_view file_name, const nlohmann::json& doc);

// The two commands: the file-name check, then the read or the write.
std::expected<nlohmann::json, std::string> load_settings_file(SettingsCache& cache, std::string_view config_root,
                                                              std::string_view file_name);
std::expected<void, std::string> save_settings_file(SettingsCache& cache, std::string_view config_root,
                                                    std::string_view file_name, const nlohmann::json& data);

// The pretty form of every saved document: two-space indent, UTF-8, no final line end.
std::string pretty_json(const nlohmann::json& doc);

}  // namespace vz::shared
