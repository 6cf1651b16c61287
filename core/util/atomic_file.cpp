// Atomic file writes (temporary + fsync + rename + folder fsync) and per-path locks.
#include "core/util/atomic_file.hpp"
#include "core/util/file_sync.hpp"
#include "core/util/path_check.hpp"
#include "core/util/random.hpp"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <stdio.h>
#include <mutex>
#include <thread>

namespace vz::util {

namespace fs = std::filesystem;

namespace {
std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

namespace {

// A temporary is ".<name>" + kTemporaryMark + kTemporaryTail random letters or digits: written by
// temporary_path, recognised by is_temporary_name, nothing else.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryTail = 6;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

fs::path temporary_path(const fs::path& target) {
  fs::path dir = target.parent_path();
  std::string name = "." + target.filename().string() + std::string(kTemporaryMark) + random_hex(kTemporaryTail / 2);
  return dir.empty() ? fs::path(name) : dir / name;
}

bool is_temporary_name(std::string_view name) {
  // "." + a name of at least one character + the mark + the tail.
  if (name.size() < 2 + kTemporaryMark.size() + kTemporaryTail || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTemporaryTail);
  return name.substr(name.size() - kTemporaryTail - kTemporaryMark.size(), kTemporaryMark.size()) == kTemporaryMark &&
         std::all_of(tail.begin(), tail.end(), is_alnum);
}

bool is_temporary_of(std::string_view name, std::string_view target) {
  return is_temporary_name(name) && name.size() == 1 + target.size() + kTemporaryMark.size() + kTemporaryTail &&
         name.substr(1, target.size()) == target;
}

namespace {
// A regular file or a link may be replaced; anything else is refused, saying what it is.
std::expected<void, std::string> replaceable(mode_t mode, const fs::path& shown) {
  if (S_ISREG(mode) || S_ISLNK(mode)) return {};
  const char* what = S_ISDIR(mode)                     ? "un dossier"
                     : (S_ISCHR(mode) || S_ISBLK(mode)) ? "un périphérique"
                     : S_ISFIFO(mode)                    ? "un tube nommé"
                     : S_ISSOCK(mode)                    ? "une socket"
                                                         : "un fichier spécial";
  return std::unexpected("Écriture refusée : " + shown.string() + " est " + what + ", pas un fichier ordinaire");
}
}  // namespace

std::expected<void, std::string> check_replaceable(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};  // nothing there yet (or not reachable: the write says why)
  return replaceable(st.st_mode, path);
}

namespace {

enum class Install { replace, create };

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};


// The folder a descriptor really is, as the kernel knows it now.
std::optional<fs::path> real_path_of(int fd) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return p;
}

std::string link_refused(const fs::path& p) { return "Écriture refusée : " + path_display(p) + " est un lien symbolique"; }

}  // namespace

std::expected<int, std::string> open_checked_folder(const fs::path& dir, std::span<const fs::path> within) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  std::error_code ec;
  const fs::path abs = fs::absolute(dir.empty() ? fs::path(".") : dir, ec).lexically_normal();
  const CheckedFolders checked = checked_folder_forms(within);
  const fs::path* holder = ec ? nullptr : outermost_holder(abs, checked.all);
  if (!holder) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), kFlags);
    if (fd < 0) return std::unexpected(sys_error(errno));
    return fd;
  }
  Fd at{::open(holder->c_str(), kFlags)};
  if (at.fd < 0) return std::unexpected(sys_error(errno));
  std::optional<fs::path> first_link;
  fs::path walked = *holder;
  for (const auto& part : abs.lexically_relative(*holder)) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    int next = -1;
    // A link is looked at once more when what is there changed in between (swapped back).
    for (int look = 0; look < 4; ++look) {
      next = ::openat(at.fd, part.c_str(), kFlags | O_NOFOLLOW);
      if (next >= 0 || (errno != ELOOP && errno != ENOTDIR)) break;
      struct stat st;
      if (::fstatat(at.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
      if (!S_ISLNK(st.st_mode)) {
        errno = ENOTDIR;
        if (S_ISDIR(st.st_mode)) continue;
        break;
      }
      if (!first_link) first_link = walked;
      next = ::openat(at.fd, part.c_str(), kFlags);
      break;
    }
    if (next < 0) return std::unexpected(sys_error(errno));
    Fd step{next};
    std::swap(at.fd, step.fd);
  }
  if (first_link) {
    // A link led somewhere: kept only when where it led is still one of the checked folders.
    const auto real = real_path_of(at.fd);
    bool inside = false;
    if (real)
      for (const auto& f : checked.real) inside = inside || path_lies_in(real->lexically_normal(), f);
    if (!inside) return std::unexpected(link_refused(*first_link));
  }
  return at.release();
}

namespace {

// The refusal of check_replaceable, for the entry `name` of an opened folder.
std::expected<void, std::string> check_replaceable_at(int dfd, const fs::path& name, const fs::path& shown) {
  struct stat st;
  if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return replaceable(st.st_mode, shown);
}

// The one writer: the target's folder opened once (open_checked_folder), then, relative to it, a
// fresh temporary (temporary_path, created exclusively, never through a link), the bytes, fsync, a
// rename over the target (or, for a creation, a rename that never replaces), fsync of the folder.
// A temporary that cannot be finished is removed at once, from the same folder. `created` tells a
// creation that found the target there already.
std::expected<bool, AtomicWriteError> write_atomically(const fs::path& path, std::string_view bytes,
                                                       const WriteOptions& options, Install install) {
  if (path.filename().empty()) return std::unexpected(AtomicWriteError{AtomicWriteStep::temporary, sys_error(EISDIR)});
  auto opened = open_checked_folder(path.parent_path(), options.within);
  if (!opened) return std::unexpected(AtomicWriteError{AtomicWriteStep::temporary, std::move(opened.error())});
  Fd dir{*opened};
  const fs::path name = path.filename();
  if (install == Install::replace)
    // Refused as the rename over the path would be: callers that tell the steps apart keep their text.
    if (auto ok = check_replaceable_at(dir.fd, name, path); !ok)
      return std::unexpected(AtomicWriteError{AtomicWriteStep::rename, std::move(ok.error())});
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = temporary_path(name);
    fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(AtomicWriteError{AtomicWriteStep::temporary, sys_error(errno)});
  auto fail = [&](int err, AtomicWriteStep step = AtomicWriteStep::temporary) -> std::expected<bool, AtomicWriteError> {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    return std::unexpected(AtomicWriteError{step, sys_error(err)});
  };
  mode_t mode = 0644;
  struct stat st;
  if (options.mode) mode = static_cast<mode_t>(*options.mode) & 07777;
  else if (::fstatat(dir.fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (options.durable && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  if (install == Install::replace) {
    if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) return fail(errno, AtomicWriteStep::rename);
  } else if (::renameat2(dir.fd, tmp.c_str(), dir.fd, name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      ::unlinkat(dir.fd, tmp.c_str(), 0);
      return false;
    }
    if (errno != EINVAL && errno != ENOSYS) return fail(errno, AtomicWriteStep::rename);
    // The file system cannot refuse replacement: a hard link can.
    if (::linkat(dir.fd, tmp.c_str(), dir.fd, name.c_str(), 0) != 0) {
      int err = errno;
      ::unlinkat(dir.fd, tmp.c_str(), 0);
      if (err == EEXIST) return false;
      return std::unexpected(AtomicWriteError{AtomicWriteStep::rename, sys_error(err)});
    }
    ::unlinkat(dir.fd, tmp.c_str(), 0);
  }
  // The rename is done; a folder that cannot be synced is not a failure of the write.
  if (options.durable) ::fsync(dir.fd);
  return true;
}

}  // namespace

std::expected<void, AtomicWriteError> write_file_atomic_steps(const fs::path& path, std::string_view bytes,
                                                              const WriteOptions& options) {
  auto r = write_atomically(path, bytes, options, Install::replace);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

std::size_t sync_written_files(const std::vector<std::filesystem::path>& files) {
  std::size_t synced = 0;
  std::set<std::filesystem::path> folders;
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (::fsync(fd) == 0) ++synced;
    ::close(fd);
    folders.insert(f.has_parent_path() ? f.parent_path() : std::filesystem::path("."));
  }
  for (const auto& d : folders) {
    int dfd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) continue;
    ::fsync(dfd);
    ::close(dfd);
  }
  return synced;
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes,
                                                   const WriteOptions& options) {
  auto r = write_atomically(path, bytes, options, Install::replace);
  if (!r) return std::unexpected(std::move(r.error().text));
  return {};
}

std::expected<bool, std::string> create_file_atomic(const fs::path& path, std::string_view bytes,
                                                    const WriteOptions& options) {
  auto r = write_atomically(path, bytes, options, Install::create);
  if (!r) return std::unexpected(std::move(r.error().text));
  return *r;
}

std::expected<void, std::string> rename_file_checked(const fs::path& from, const fs::path& to,
                                                     std::span<const fs::path> within) {
  if (from.filename().empty() || to.filename().empty()) return std::unexpected(sys_error(EISDIR));
  auto from_dir = open_checked_folder(from.parent_path(), within);
  if (!from_dir) return std::unexpected(std::move(from_dir.error()));
  Fd source{*from_dir};
  Fd other;
  if (from.parent_path().lexically_normal() != to.parent_path().lexically_normal()) {
    auto to_dir = open_checked_folder(to.parent_path(), within);
    if (!to_dir) return std::unexpected(std::move(to_dir.error()));
    other.fd = *to_dir;
  }
  const int dest = other.fd >= 0 ? other.fd : source.fd;
  // Refused as write_file_atomic refuses it: no folder, device, pipe or socket is replaced.
  if (auto ok = check_replaceable_at(dest, to.filename(), to); !ok) return std::unexpected(std::move(ok.error()));
  if (::renameat(source.fd, from.filename().c_str(), dest, to.filename().c_str()) != 0)
    return std::unexpected(sys_error(errno));
  return {};
}

std::expected<int, std::string> open_append_file(int folder, const fs::path& name, bool truncate) {
  if (name.empty() || name.has_parent_path()) return std::unexpected(sys_error(EINVAL));
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  Fd file{::openat(folder, name.c_str(), flags, 0600)};
  if (file.fd < 0) {
    if (errno == ELOOP) return std::unexpected(link_refused(name));
    return std::unexpected(sys_error(errno));
  }
  // Only a regular file is appended to, never a pipe or a device put under its name.
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return std::unexpected(sys_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(replaceable(st.st_mode, name).error());
  if (const int f = ::fcntl(file.fd, F_GETFL); f >= 0) ::fcntl(file.fd, F_SETFL, f & ~O_NONBLOCK);
  return file.release();
}

// ---- per-path locks ----

struct PathLock::State {
  std::string key;
  std::string lock_file;
  int fd = -1;  // the flock'ed lock file, -1 when only the in-process lock is held
};

namespace {
struct Entry {
  bool held = false;
  std::size_t users = 0;  // holders and waiters
  std::condition_variable cv;
};
std::mutex g_mutex;
std::map<std::string, Entry>& table() {
  static std::map<std::string, Entry> t;
  return t;
}
}  // namespace

fs::path lock_key(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  return abs.lexically_normal();
}

fs::path lock_file_path(const fs::path& path) {
  fs::path key = lock_key(path);
  if (key.filename().empty()) key = key.parent_path();
  return key.parent_path() / ("." + key.filename().string() + ".lock");
}

namespace {
constexpr auto kStopLook = std::chrono::milliseconds(50);  // how often a stoppable wait looks at its switch
constexpr int kNoLockFile = -1;
constexpr int kStopped = -2;

// Takes the lock shared with other processes: kNoLockFile when the lock file cannot be made,
// kStopped when `stop` (when given) was set while another process held it. A holder unlinks the
// file before it unlocks, so a lock won on a file that is no longer the one at that path is let go
// and taken again.
int lock_across_processes(const std::string& lock_file, const std::atomic<bool>* stop) {
  for (;;) {
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return kNoLockFile;
    }
    int rc;
    while ((rc = ::flock(fd, stop ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0) {
      if (errno == EINTR) continue;
      if (!stop || errno != EWOULDBLOCK) break;
      if (stop->load()) {
        ::close(fd);
        return kStopped;
      }
      std::this_thread::sleep_for(kStopLook);
    }
    if (rc != 0) {
      ::close(fd);
      return kNoLockFile;
    }
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(lock_file.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return fd;
    ::close(fd);  // removed (or replaced) by its previous holder: try again
  }
}
}  // namespace

// Both locks: this process's first, then the one shared with other processes. Without `stop` the
// waits are for as long as it takes; with it, none once it is set.
std::optional<PathLock> take_path_lock(const fs::path& path, const std::atomic<bool>* stop) {
  std::string key = lock_key(path).string();
  {
    std::unique_lock lk(g_mutex);
    Entry& e = table()[key];
    ++e.users;
    while (e.held) {
      if (stop && stop->load()) {
        if (--e.users == 0) table().erase(key);
        return std::nullopt;
      }
      if (stop) e.cv.wait_for(lk, kStopLook);
      else e.cv.wait(lk);
    }
    e.held = true;
  }
  auto state = std::make_unique<PathLock::State>();
  state->key = key;
  state->lock_file = lock_file_path(path).string();
  state->fd = lock_across_processes(state->lock_file, stop);
  if (state->fd == kStopped) {
    state->fd = -1;
    PathLock released(std::move(state));  // lets this process's lock go
    return std::nullopt;
  }
  return PathLock(std::move(state));
}

PathLock lock_path(const fs::path& path) { return *take_path_lock(path, nullptr); }

std::optional<PathLock> lock_path_unless_stopped(const fs::path& path, const std::atomic<bool>& stop) {
  return take_path_lock(path, &stop);
}

PathLock::PathLock() = default;
PathLock::PathLock(PathLock&&) noexcept = default;
PathLock::PathLock(std::unique_ptr<State> s) : state_(std::move(s)) {}

void PathLock::release() {
  if (!state_) return;
  if (state_->fd >= 0) {
    ::unlink(state_->lock_file.c_str());
    ::close(state_->fd);
    state_->fd = -1;
  }
  std::unique_lock lk(g_mutex);
  auto it = table().find(state_->key);
  if (it != table().end()) {
    it->second.held = false;
    if (--it->second.users == 0) {
      table().erase(it);
    } else {
      it->second.cv.notify_one();
    }
  }
  state_.reset();
}

PathLock& PathLock::operator=(PathLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

PathLock::~PathLock() { release(); }

}  // namespace vz::util
