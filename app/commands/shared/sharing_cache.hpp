#pragma once
// Managed state of the publication commands: the publish queue and the publish history of the
// active workspace root ("publish_queue.json", "publish_history.json"), each read from its file at
// first use and written through on every change.
//
//   auto& cache = args.state<vz::shared::SharingCache>();
//   auto queue = cache.get_queue();                       // a copy
//   bool removed = false;
//   auto r = cache.update_queue([&](auto& q) {            // read-change-write, serialised
//     removed = std::erase_if(q, [&](const auto& i) { return i.id == id; }) > 0;
//     return removed;                                     // true: write the file; false: leave it
//   });
//
// Every change goes through one path: the list's file lock (core/util lock_path: in-process and across
// processes) is held while the file is read again, the change applied and the whole list written
// atomically; the cached copy is replaced only after the write succeeded. A change made by another
// command (or another instance of the program) between a caller's read and its write is therefore never
// lost. A file that is missing or damaged reads as the empty list; before a change replaces a damaged
// file its bytes are kept beside it as "<name>.damaged". The cached lists belong to the root they were
// read from and to the file as it was then (util::FileIdentity: size, times, inode): when the active
// root changes, or another instance (or a sync tool) changed the file, they are read again.
//
// Errors of a write: "Cannot create directory: <system>", "Cannot serialize queue: <text>" (history:
// "Cannot serialize history: "), "Cannot write queue file: <system>" ("Cannot write history file: ").
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/sharing/queue.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"

namespace vz::shared {

class SharingCache {
 public:
  using Items = std::vector<sharing::PublishQueueItem>;
  // Answers whether the changed list must be written; an error text stops the change.
  using Change = std::function<std::expected<bool, std::string>(Items&)>;

  SharingCache();  // files in workspace_root(), asked again at every operation
  explicit SharingCache(std::function<std::filesystem::path()> root);

  Items get_queue();
  Items get_history();
  std::expected<void, std::string> set_queue(Items items);
  // Inserts at the front and keeps the newest 100.
  std::expected<void, std::string> add_to_history(sharing::PublishQueueItem entry);
  std::expected<void, std::string> update_queue(const Change& change);
  std::expected<void, std::string> update_history(const Change& change);
  // The queue as its file holds it now, read under its lock (another instance may have changed it).
  std::expected<Items, std::string> read_queue_file();
  // Held by a publication run across the instances that share the workspace.
  util::PathLock lock_runs();
  // Forgets both cached lists; the next read reads the files again.
  void invalidate();

  bool queue_loaded() const;
  bool history_loaded() const;

  // Held by a publication run for its whole length, so two runs never publish the same item twice.
  std::mutex& run_mutex() { return run_mutex_; }

 private:
  struct Slot {
    std::string_view file;
    std::string_view what;  // "queue" or "history"
    mutable std::shared_mutex mutex;
    std::optional<Items> items;
    std::filesystem::path root;  // the root the cached list was read from
    std::optional<util::FileIdentity> identity;  // of the file the list was read from or written to
  };
  Items get(Slot& slot);
  std::expected<void, std::string> update(Slot& slot, const Change& change);

  std::function<std::filesystem::path()> root_;
  Slot queue_{sharing::kQueueFileName, "queue", {}, {}, {}, {}};
  Slot history_{sharing::kHistoryFileName, "history", {}, {}, {}, {}};
  std::mutex run_mutex_;
};

// The list in a publish file; missing or damaged reads as empty.
SharingCache::Items load_publish_list(const std::filesystem::path& file);

}  // namespace vz::shared
