// Atomic file writes (temporary + fsync + rename + folder fsync) and per-path locks.
#include "core/util/atomic_file.hpp"
#include "core/util/stale_temporaries.hpp"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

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

std::string atomic_temp_prefix(const fs::path& path) { return "." + path.filename().string() + ".tmp-"; }

namespace {

bool is_our_temporary(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return false;
  auto at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view tail = name.substr(at + 5);
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (tail.size() == 6 && std::all_of(tail.begin(), tail.end(), alnum)) return true;
  // Ghostscript's output beside its destination: "gs<pid>-<n>".
  if (!tail.starts_with("gs")) return false;
  tail.remove_prefix(2);
  auto dash = tail.find('-');
  auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(tail.substr(0, dash)) && digits(tail.substr(dash + 1));
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& root, std::chrono::seconds min_age, int max_depth) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it.depth() >= max_depth) it.disable_recursion_pending();
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || st.type() != fs::file_type::regular) continue;
    if (!is_our_temporary(it->path().filename().native())) continue;
    auto changed = fs::last_write_time(it->path(), sec);
    if (sec || now - changed < min_age) continue;
    if (fs::remove(it->path(), sec) && !sec) ++removed;
  }
  return removed;
}

std::expected<void, std::string> check_replaceable(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};  // nothing there yet (or not reachable: the write says why)
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return {};
  const char* what = S_ISDIR(st.st_mode)                           ? "un dossier"
                     : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "un périphérique"
                     : S_ISFIFO(st.st_mode)                          ? "un tube nommé"
                     : S_ISSOCK(st.st_mode)                          ? "une socket"
                                                                     : "un fichier spécial";
  return std::unexpected("Écriture refusée : " + path.string() + " est " + what + ", pas un fichier ordinaire");
}

std::expected<void, AtomicWriteError> write_file_atomic_steps(const fs::path& path, std::string_view bytes) {
  if (path.filename().empty()) return std::unexpected(AtomicWriteError{AtomicWriteStep::temporary, sys_error(EISDIR)});
  // Refused as the rename over the path would be: callers that tell the steps apart keep their text.
  if (auto ok = check_replaceable(path); !ok)
    return std::unexpected(AtomicWriteError{AtomicWriteStep::rename, std::move(ok.error())});
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / (atomic_temp_prefix(path) + "XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(AtomicWriteError{AtomicWriteStep::temporary, sys_error(errno)});
  auto fail = [&](int err, AtomicWriteStep step = AtomicWriteStep::temporary) -> std::expected<void, AtomicWriteError> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(AtomicWriteError{step, sys_error(err)});
  };
  mode_t mode = 0644;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno, AtomicWriteStep::rename);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // the rename is done; a folder that cannot be synced is not a failure of the write
    ::close(dfd);
  }
  return {};
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto r = write_file_atomic_steps(path, bytes);
  if (!r) return std::unexpected(std::move(r.error().text));
  return {};
}

std::expected<void, std::string> copy_file_atomic(const fs::path& from, const fs::path& to) {
  auto bytes = read_file(from);
  if (!bytes) return std::unexpected(bytes.error());
  return write_file_atomic(to, *bytes);
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_error(errno));
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(sys_error(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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
// Takes the lock shared with other processes: -1 when the lock file cannot be made. A holder
// unlinks the file before it unlocks, so a lock won on a file that is no longer the one at that
// path is let go and taken again.
int lock_across_processes(const std::string& lock_file) {
  for (;;) {
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd);
      return -1;
    }
    struct stat held, now;
    if (::fstat(fd, &held) == 0 && ::stat(lock_file.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino)
      return fd;
    ::close(fd);  // removed (or replaced) by its previous holder: try again
  }
}
}  // namespace

PathLock lock_path(const fs::path& path) {
  std::string key = lock_key(path).string();
  {
    std::unique_lock lk(g_mutex);
    Entry& e = table()[key];
    ++e.users;
    e.cv.wait(lk, [&] { return !e.held; });
    e.held = true;
  }
  auto state = std::make_unique<PathLock::State>();
  state->key = key;
  state->lock_file = lock_file_path(path).string();
  state->fd = lock_across_processes(state->lock_file);
  return PathLock(std::move(state));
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
