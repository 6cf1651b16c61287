#pragma once
// Atomic file writes and per-path locks.
//
//   if (auto r = vz::util::write_file_atomic(path, text); !r) return std::unexpected(r.error());
//   {
//     vz::util::PathLock guard = vz::util::lock_path(path);   // read-modify-write of a shared file
//     auto old = vz::util::read_regular_file(path); ... ; vz::util::write_file_atomic(path, updated);
//   }
//
// write_file_atomic: opens the target's folder once (open_checked_folder below), then, all relative
// to that descriptor (openat, renameat), writes a unique temporary in it (temporary_path below, mode
// 0644, or the mode of the file it replaces), fsyncs it, renames it over the target, fsyncs the
// folder: a folder swapped for a link after the caller's checks is never written through. On
// failure the target is untouched and the temporary removed at once, in the same folder; the error
// is the system's text. After a
// crash (power loss, SIGKILL) the target holds the old or the new content; at most one stray
// temporary per interrupted write can remain, which the start-up sweep (stale_temporaries.hpp)
// recognises by is_temporary_name. A path that holds
// anything but a regular file or a link (a folder, a device such as /dev/zero, a named pipe, a
// socket) is refused before anything is written: "Écriture refusée : <path> est un périphérique, pas
// un fichier ordinaire" (check_replaceable), so that no device or folder of the machine is replaced.
//
// lock_path: an in-process lock keyed by the absolute, lexically normalized path (links are not
// resolved), then an advisory lock shared with other processes (two instances of the program on one
// workspace): flock on the lock file ".<name>.lock" beside the file. Blocks until both are acquired.
// The holder removes the lock file when it releases the lock, so none stays in the user's folders
// (only a crash can leave one, which locks nothing). Where the lock file cannot be made (missing or
// read-only folder, no lock support) only the in-process lock is held: callers create the folder
// of a new file before they lock it.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::util {

// The one form of every temporary the program writes beside a file it is about to create or
// replace (atomic writes, page images, captures, Ghostscript's input and output copies, the remote
// token): ".<name>.tmp-" followed by six letters or digits, in the target's folder. The name is
// fresh (random); the caller creates it exclusively. A hidden name that ends in no known extension,
// so that no reader of the folder takes it for a PDF, a PNG or a JSON document.
std::filesystem::path temporary_path(const std::filesystem::path& target);
// Whether a file name has that form, and so can only have been written by the program: the
// start-up sweep (stale_temporaries.hpp) removes nothing else, never a teacher's own file.
bool is_temporary_name(std::string_view file_name);
// Whether a file name is a temporary temporary_path gives for a file named `target_name`.
bool is_temporary_of(std::string_view file_name, std::string_view target_name);

struct WriteOptions {
  // Mode of the new file; by default 0644, or the mode of the regular file it replaces.
  std::optional<unsigned> mode = std::nullopt;
  // false for files the program can make again (page images, captures): no fsync of the file or
  // the folder, so a run of many pages does not wait on the disk; the rename stays atomic.
  bool durable = true;
  // The folders the caller checked as holding the file (the template folders, the publish folder):
  // the walk to the file's folder starts at the outermost one that holds it (open_checked_folder).
  // Empty: the file's folder is opened as named, once.
  std::vector<std::filesystem::path> within = {};
};

// The folder `dir` as one descriptor (O_RDONLY | O_DIRECTORY | O_CLOEXEC) that every later step of
// a write goes through. When one of `within` holds `dir` (compared as written and with links
// resolved), that outermost folder is opened, then each folder below it from the last one with
// openat and O_NOFOLLOW; a link met on the way is followed only when the folder finally opened
// really lies inside one of `within` (a level folder linked to another template folder), else:
// "Écriture refusée : <link> est un lien symbolique". Otherwise `dir` is opened as named. Other
// errors: the system's text.
std::expected<int, std::string> open_checked_folder(const std::filesystem::path& dir,
                                                    std::span<const std::filesystem::path> within = {});

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   const WriteOptions& options = {});

// Renames (moves) the file `from` to `to`, replacing a regular file or a link there (what
// check_replaceable refuses stays refused): renameat between the two files' folders, each opened
// once by open_checked_folder with `within` (one descriptor when both lie in one folder), so that a
// folder on either way swapped for a link leading out of `within` after the caller's checks is never
// renamed through. `from` itself is renamed as it is (a link stays a link). Error: the refusal, or
// the system's text.
std::expected<void, std::string> rename_file_checked(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     std::span<const std::filesystem::path> within = {});

// A file the program appends to (its log), named `name` in the folder `folder` (a descriptor of
// open_checked_folder, which the caller keeps for every later step), never opened through a link:
// O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode 0600 when it is made; `truncate`
// empties it. Only a regular file is taken (a link: "Écriture refusée : <name> est un lien
// symbolique"; a pipe, a device: the refusal of check_replaceable). The descriptor is the caller's
// to close. Other errors: the system's text.
std::expected<int, std::string> open_append_file(int folder, const std::filesystem::path& name, bool truncate = false);

// The refusal of write_file_atomic for a path that holds a folder, a device, a pipe or a socket (a
// regular file, a link or nothing passes). Code that renames a finished file of its own over a
// path calls it first.
std::expected<void, std::string> check_replaceable(const std::filesystem::path& path);

// The same write, telling which step failed: writing the temporary, or renaming it over the target.
enum class AtomicWriteStep { temporary, rename };
struct AtomicWriteError {
  AtomicWriteStep step;
  std::string text;  // the system's text
};
std::expected<void, AtomicWriteError> write_file_atomic_steps(const std::filesystem::path& path, std::string_view bytes,
                                                              const WriteOptions& options = {});

// Creates `path` with `bytes` the same way, but never over an existing entry (file, link, folder):
// the finished temporary is renamed without replacement. `created` is false when something was
// there already (left untouched). Error: the system's text.
std::expected<bool, std::string> create_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                    const WriteOptions& options = {});

class PathLock {
 public:
  PathLock();
  PathLock(PathLock&&) noexcept;
  PathLock& operator=(PathLock&& other) noexcept;  // releases the lock held before
  ~PathLock();
  bool held() const { return static_cast<bool>(state_); }
  void release();  // early release (the destructor releases otherwise)

  struct State;

 private:
  friend std::optional<PathLock> take_path_lock(const std::filesystem::path& path, const std::atomic<bool>* stop);
  explicit PathLock(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Holds the lock of `path` until the returned guard is destroyed. Re-locking the same path from the
// same thread while held deadlocks (the lock is not recursive).
[[nodiscard]] PathLock lock_path(const std::filesystem::path& path);

// The same, for a thread that must be able to give up: none once `stop` is set while it waits (the
// program's exit), looked at every 50 ms.
[[nodiscard]] std::optional<PathLock> lock_path_unless_stopped(const std::filesystem::path& path,
                                                               const std::atomic<bool>& stop);

// The key used by lock_path: absolute and lexically normalized.
std::filesystem::path lock_key(const std::filesystem::path& path);
// The lock file of `path` used across processes: ".<name>.lock" in the same folder.
std::filesystem::path lock_file_path(const std::filesystem::path& path);

}  // namespace vz::util
