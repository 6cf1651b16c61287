#pragma once
// Atomic file writes and per-path locks.
//
//   if (auto r = vz::util::write_file_atomic(path, text); !r) return std::unexpected(r.error());
//   {
//     vz::util::PathLock guard = vz::util::lock_path(path);   // read-modify-write of a shared file
//     auto old = vz::util::read_file(path); ... ; vz::util::write_file_atomic(path, updated);
//   }
//
// write_file_atomic: writes a unique temporary in the same folder (".<name>.tmp-XXXXXX", mode 0644,
// or the mode of the file it replaces), fsyncs it, renames it over the target, fsyncs the folder. On
// failure the target is untouched and the temporary removed; the error is the system's text. After a
// crash (power loss, SIGKILL) the target holds the old or the new content; at most one stray
// temporary per interrupted write can remain (its name begins with ".<name>.tmp-"). A path that holds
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
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vz::util {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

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
std::expected<void, AtomicWriteError> write_file_atomic_steps(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file as bytes; the error is the system's text (e.g. "No such file or directory").
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Copies `from` over `to` through an atomic write: `to` is the old file or the whole new one.
std::expected<void, std::string> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);

// Prefix of the temporaries written next to `path` (".<name>.tmp-").
std::string atomic_temp_prefix(const std::filesystem::path& path);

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
  friend PathLock lock_path(const std::filesystem::path& path);
  explicit PathLock(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Holds the lock of `path` until the returned guard is destroyed. Re-locking the same path from the
// same thread while held deadlocks (the lock is not recursive).
[[nodiscard]] PathLock lock_path(const std::filesystem::path& path);

// The key used by lock_path: absolute and lexically normalized.
std::filesystem::path lock_key(const std::filesystem::path& path);
// The lock file of `path` used across processes: ".<name>.lock" in the same folder.
std::filesystem::path lock_file_path(const std::filesystem::path& path);

}  // namespace vz::util
