/*
 * Keeps the publish queue and the publish history in memory, one slot each, in step with their
 * files under the workspace root. Reads go through get(), which answers from the slot while root
 * and file identity still match, and rereads the file otherwise. Changes go through update(),
 * which locks the file, reads it afresh, lets a callback edit the list, writes it if asked and
 * then refreshes the slot. It takes the slot's mutex only for that last step, so readers are not
 * held up while a change runs.
 */
#include "app/commands/shared/sharing_cache.hpp"

#include "app/commands/shared/workspace_root.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"

namespace vz::shared {

namespace fs = std::filesystem;

namespace {

enum class FileState { missing, valid, damaged };

struct ReadList {
  SharingCache::Items items;
  FileState state = FileState::missing;
  std::string bytes;  // the damaged bytes
};

ReadList read_list(const fs::path& file) {
  std::error_code ec;
  auto st = fs::status(file, ec);
  if (ec || !fs::exists(st)) return {};
  auto text = util::read_regular_file(file);
  if (!text) return {{}, FileState::damaged, {}};
  auto items = sharing::parse_publish_list(*text);
  if (!items) return {{}, FileState::damaged, std::move(*text)};
  return {std::move(*items), FileState::valid, {}};
}

}  // namespace

// A missing file and one that does not parse both give an empty list here; only read_list's state
// tells them apart.
SharingCache::Items load_publish_list(const fs::path& file) { return read_list(file).items; }

SharingCache::SharingCache() : SharingCache([] { return workspace_root(); }) {}
SharingCache::SharingCache(std::function<fs::path()> root) : root_(std::move(root)) {}

SharingCache::Items SharingCache::get(Slot& slot) {
  const fs::path root = root_();
  const fs::path file = root / slot.file;
  // Looked at before the read: a change made while reading shows at the next call.
  const auto identity = util::file_identity(file);
  // The root is asked for at each call and compared with the slot's, so a switch of workspace or a
  // new file identity leads to a fresh read even without invalidate().
  auto fresh = [&] { return slot.items && slot.root == root && slot.identity == identity; };
  {
    std::shared_lock lock(slot.mutex);
    if (fresh()) return *slot.items;
  }
  // Checked again under the exclusive lock: another thread may have filled the slot in between,
  // and its read then serves this call too.
  std::unique_lock lock(slot.mutex);
  if (fresh()) return *slot.items;
  Items items = load_publish_list(file);
  slot.items = items;
  slot.root = root;
  slot.identity = identity;
  return items;
}

std::expected<void, std::string> SharingCache::update(Slot& slot, const Change& change) {
  const fs::path root = root_();
  const fs::path file = root / slot.file;
  util::PathLock guard = util::lock_path(file);
  ReadList current = read_list(file);
  // A list whose text does not parse may still hold pending items: no change replaces it, so
  // nothing is lost while it waits to be mended.
  if (current.state == FileState::damaged && !current.bytes.empty())
    return std::unexpected(std::string(slot.what == "queue" ? "La file de publication" : "L'historique de publication") +
                           " (" + std::string(slot.file) +
                           ") est illisible : aucune modification tant qu'il n'est pas réparé ou retiré.");
  auto write = change(current.items);
  if (!write) return std::unexpected(std::move(write.error()));
  // False means "only looked": nothing is written, yet the slot below still takes current.items. A
  // change that answers false must therefore leave the list as it found it, or the cache would
  // show items the file does not hold.
  if (*write) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected("Cannot create directory: " + ec.message());
    std::string text;
    try {
      text = sharing::publish_list_text(current.items);
    } catch (const std::exception& e) {
      return std::unexpected("Cannot serialize " + std::string(slot.what) + ": " + e.what());
    }
    if (auto w = util::write_file_atomic(file, text); !w) {
      std::string name = slot.what == "queue" ? "queue file: " : "history file: ";
      return std::unexpected("Cannot write " + name + w.error());
    }
  }
  // Still under the file's lock: no other writer has changed it since it was read or written.
  const auto identity = util::file_identity(file);
  std::unique_lock lock(slot.mutex);
  slot.items = std::move(current.items);
  slot.root = root;
  slot.identity = identity;
  return {};
}

SharingCache::Items SharingCache::get_queue() { return get(queue_); }

// Goes through update() with a change that writes nothing: the file is read under its lock
// whatever the slot holds, and a damaged text comes back as an error where get_queue() would give
// an empty list.
std::expected<SharingCache::Items, std::string> SharingCache::read_queue_file() {
  Items out;
  auto read = update(queue_, [&](Items& q) -> std::expected<bool, std::string> {
    out = q;
    return false;
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

util::PathLock SharingCache::lock_runs() { return util::lock_path(root_() / "publish_run"); }
SharingCache::Items SharingCache::get_history() { return get(history_); }

std::expected<void, std::string> SharingCache::set_queue(Items items) {
  return update(queue_, [&](Items& q) -> std::expected<bool, std::string> {
    q = std::move(items);
    return true;
  });
}

std::expected<void, std::string> SharingCache::add_to_history(sharing::PublishQueueItem entry) {
  return update(history_, [&](Items& h) -> std::expected<bool, std::string> {
    // Newest first, so the cut falls on the oldest: a list already at kHistoryLimit grows by one
    // here, and the resize drops its last entry.
    h.insert(h.begin(), std::move(entry));
    if (h.size() > sharing::kHistoryLimit) h.resize(sharing::kHistoryLimit);
    return true;
  });
}

std::expected<void, std::string> SharingCache::update_queue(const Change& change) { return update(queue_, change); }
std::expected<void, std::string> SharingCache::update_history(const Change& change) {
  return update(history_, change);
}

// The inner block releases the queue's mutex before the history's is taken; the two are never held
// together.
void SharingCache::invalidate() {
  {
    std::unique_lock lock(queue_.mutex);
    queue_.items.reset();
  }
  std::unique_lock lock(history_.mutex);
  history_.items.reset();
}

// Tells only that a list is kept, not that it still matches the file.
bool SharingCache::queue_loaded() const {
  std::shared_lock lock(queue_.mutex);
  return queue_.items.has_value();
}
bool SharingCache::history_loaded() const {
  std::shared_lock lock(history_.mutex);
  return history_.items.has_value();
}

}  // namespace vz::shared
