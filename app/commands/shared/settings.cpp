/*
 * Loads and saves JSON settings documents through a shared cache. load_settings_file and
 * save_settings_file check their arguments, then hand over to read_settings_document and
 * write_settings_document. A read takes the cached copy, else parses the file and caches the
 * result; a write replaces the file first and the cache entry second. On a miss and on a write,
 * the document's own mutex covers both file and cache, and the cache's mutex is taken inside it
 * only for short map accesses, so file work on one document does not block another.
 */
#include "app/commands/shared/settings.hpp"
#include "core/util/path_check.hpp"

#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/util/read_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::shared {
namespace {

const std::string kPoisoned = "Lock error: poisoned lock: another task failed inside";

fs::path document_path(std::string_view config_root, std::string_view file_name) {
  return fs::path(std::string(config_root)) / fs::path(std::string(file_name));
}

}  // namespace

void SettingsCache::poison_for_tests() {
  std::unique_lock lock(mutex_);
  poisoned_ = true;
}

// One mutex per key, so that a save and a load that misses the cache never interleave on one
// document: the file and the cache entry always end up holding the same document.
std::shared_ptr<std::mutex> SettingsCache::path_lock(const std::string& key) {
  std::lock_guard lock(path_locks_mutex_);
  auto& slot = path_locks_[key];
  // The map holds only weak pointers: a thread using the document keeps its mutex alive for the
  // next caller to share, and once the last user is gone a new one is made.
  auto m = slot.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    slot = m;
  }
  // Above 64 keys, entries without a user are dropped. The one being returned stays, since m still
  // owns its mutex.
  if (path_locks_.size() > 64) {
    for (auto it = path_locks_.begin(); it != path_locks_.end();) {
      it = it->second.expired() ? path_locks_.erase(it) : std::next(it);
    }
  }
  return m;
}

std::string settings_key(std::string_view config_root, std::string_view file_name) {
  return util::path_display(document_path(config_root, file_name));
}

std::expected<void, std::string> check_settings_file_name(std::string_view name) {
  // Without separators the name cannot leave the folder. ".." is refused anywhere, so
  // "settings-a..b.json" fails too.
  if (name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("Nom de fichier invalide : caractères interdits"));
  // The shortest name accepted is "settings-.json", 9 + 5 = 14 characters.
  if (!name.starts_with("settings-") || !name.ends_with(".json") || name.size() < 14)
    return std::unexpected(std::string("Nom de fichier invalide : doit commencer par 'settings-' et finir par '.json'"));
  return {};
}

std::string pretty_json(const nlohmann::json& doc) { return json::to_file_text(doc); }

std::expected<nlohmann::json, std::string> read_settings_document(SettingsCache& cache, std::string_view config_root,
                                                                  std::string_view file_name) {
  const std::string key = settings_key(config_root, file_name);
  // Three answers: an error when the cache is poisoned, an empty optional for a miss, and for a
  // hit a copy made under the lock, which can be moved from without touching the cached document.
  auto lookup = [&]() -> std::expected<std::optional<nlohmann::json>, std::string> {
    std::shared_lock lock(cache.mutex_);
    if (cache.poisoned_) return std::unexpected(kPoisoned);
    auto it = cache.map_.find(key);
    if (it == cache.map_.end()) return std::optional<nlohmann::json>{};
    return std::optional<nlohmann::json>{it->second};
  };
  if (auto hit = lookup(); !hit) {
    return std::unexpected(hit.error());
  } else if (*hit) {
    return std::move(**hit);
  }

  // doc_lock is declared before guard so that it is destroyed after it: the mutex must outlive its
  // unlocking, and the map does not keep it alive.
  auto doc_lock = cache.path_lock(key);
  std::lock_guard guard(*doc_lock);
  // A save may have cached the document while we waited.
  if (auto hit = lookup(); !hit) {
    return std::unexpected(hit.error());
  } else if (*hit) {
    return std::move(**hit);
  }

  const fs::path path = document_path(config_root, file_name);
  const std::string shown = util::path_display(path);
  {
    std::error_code ec;
    auto st = fs::status(path, ec);
    // A failed status call counts as a missing file too. Nothing is cached on this path, so the
    // next call looks at the file again.
    if (ec || st.type() == fs::file_type::not_found) return std::unexpected("Fichier inexistant : " + shown);
  }
  auto text = util::read_regular_file(path);
  if (!text) return std::unexpected("Erreur de lecture de " + shown + " : " + text.error());
  if (!util::is_valid_utf8(*text))
    return std::unexpected("Erreur de lecture de " + shown + " : stream did not contain valid UTF-8");
  auto value = json::parse_value(*text);
  if (!value) return std::unexpected("JSON invalide dans " + shown + " : " + value.error());

  std::unique_lock lock(cache.mutex_);
  if (cache.poisoned_) return std::unexpected(kPoisoned);
  // The cache gets a copy, the caller the original. If the insertion throws, the cache is marked
  // poisoned and never unmarked, so later calls report an error rather than rely on the map.
  try {
    cache.map_.insert_or_assign(key, *value);
  } catch (...) {
    cache.poisoned_ = true;
    throw;
  }
  return std::move(*value);
}

std::expected<void, std::string> write_settings_document(SettingsCache& cache, std::string_view config_root,
                                                         std::string_view file_name, const nlohmann::json& doc) {
  const fs::path folder{std::string(config_root)};
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("Impossible de créer le dossier config : " + detail::error_text(ec));
  }
  // Serialised before the document is locked or its file touched, so a failure here leaves file
  // and cache as they were.
  std::string text;
  try {
    text = pretty_json(doc);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur de sérialisation JSON : ") + e.what());
  }
  const std::string key = settings_key(config_root, file_name);
  // With an empty root the target is "./name", in the current folder, while the key stays the
  // plain joined name that a read looks up.
  const fs::path target = folder.empty() ? fs::path(".") / std::string(file_name) : document_path(config_root, file_name);

  auto doc_lock = cache.path_lock(key);
  std::lock_guard guard(*doc_lock);
  // A unique temporary per write, renamed over the target: two saves never share one temporary.
  if (auto r = util::write_file_atomic_steps(target, text); !r)
    return std::unexpected((r.error().step == util::AtomicWriteStep::rename ? "Erreur de renommage atomique : "
                                                                            : "Erreur d'écriture du fichier temporaire : ") +
                           r.error().text);

  // Reached only once the file is replaced: a failed write leaves the earlier cached document in
  // place.
  std::unique_lock lock(cache.mutex_);
  if (cache.poisoned_) return std::unexpected(kPoisoned);
  try {
    cache.map_.insert_or_assign(key, doc);
  } catch (...) {
    cache.poisoned_ = true;
    throw;
  }
  return {};
}

std::expected<nlohmann::json, std::string> load_settings_file(SettingsCache& cache, std::string_view config_root,
                                                              std::string_view file_name) {
  // A load checks the root for NUL only; a save checks it as a folder to write into. Direct
  // callers of read_settings_document and write_settings_document get neither this check nor the
  // one on the name.
  if (auto r = util::check_no_nul(config_root); !r) return std::unexpected(r.error());
  if (auto r = check_settings_file_name(file_name); !r) return std::unexpected(r.error());
  return read_settings_document(cache, config_root, file_name);
}

std::expected<void, std::string> save_settings_file(SettingsCache& cache, std::string_view config_root,
                                                    std::string_view file_name, const nlohmann::json& data) {
  if (auto r = util::check_write_folder(config_root); !r)
    return std::unexpected("Dossier de configuration refusé (" + r.error() + ")");
  if (auto r = check_settings_file_name(file_name); !r) return std::unexpected(r.error());
  return write_settings_document(cache, config_root, file_name, data);
}

}  // namespace vz::shared
