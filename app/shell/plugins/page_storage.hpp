#pragma once
// What the page keeps between starts (its preferences, the chosen workspace, the generator's
// last choices): one JSON object of texts, key -> value, in a file of the program's own under
// the XDG data folder, the same for both hosts. The browser host's origin changes with its port,
// so the page's own local storage would not outlast a start.
//
//   PageStorage kept(data_dir() / "page-storage.json");
//   auto now = kept.load();                       // {"exists": bool, "values": {...}}
//   kept.apply({{"vizaravu-ui", "{...}"}}, {"vizaravu-config-root"});
//
// Every change re-reads the file under the per-path lock (another instance may share it), applies
// the change and writes the whole object atomically. A file that cannot be read as such an object
// is set aside under a dated name, never overwritten.
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vz::shell {

class PageStorage {
 public:
  explicit PageStorage(std::filesystem::path file) : file_(std::move(file)) {}

  // {"exists": whether the file was there, "values": {key: text}}, plus "warning" (French) when
  // an unreadable file was set aside.
  nlohmann::json load();
  // Sets the keys of `set` and removes those of `remove`, in one atomic write.
  std::expected<void, std::string> apply(const std::map<std::string, std::string>& set,
                                         const std::vector<std::string>& remove);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The file both hosts use: $XDG_DATA_HOME/vi-zaravu/page-storage.json.
std::filesystem::path page_storage_file();

}  // namespace vz::shell
