// The start-up sweep of abandoned temporaries.
#include "core/util/stale_temporaries.hpp"

#include "core/util/atomic_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace vz::util {

namespace fs = std::filesystem;

std::size_t remove_stale_temporaries(const fs::path& root, std::chrono::seconds min_age, int max_depth) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it.depth() + 1 >= max_depth) it.disable_recursion_pending();
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || st.type() != fs::file_type::regular) continue;
    if (!is_temporary_name(it->path().filename().native())) continue;
    auto changed = fs::last_write_time(it->path(), sec);
    if (sec || now - changed < min_age) continue;
    if (fs::remove(it->path(), sec) && !sec) ++removed;
  }
  return removed;
}

namespace {
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kStagingSuffix = ".locking";

fs::path lock_of(const fs::path& folder) { return fs::path(folder.native() + std::string(kLockSuffix)); }

std::string sys_text(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

std::expected<HeldFolder, std::string> HeldFolder::create(const fs::path& parent, std::string_view prefix) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(sys_text(errno));
  HeldFolder held;
  held.path_ = fs::path(tmpl);
  // The lock is made after the folder (a sweep that sees the folder without its lock for that instant
  // leaves a folder so young alone), and it appears under its name already held: it is made and
  // locked under a staging name no sweep looks at, then linked to its name. Made in place, a sweep of
  // another instance could open it between its creation and its lock, take it, and remove the fresh
  // folder of a live run.
  const fs::path lock = lock_of(held.path_);
  const fs::path staging = parent / ("." + held.path_.filename().native() + std::string(kStagingSuffix));
  const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(sys_text(errno));  // `held` removes the folder
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::link(staging.c_str(), lock.c_str()) != 0) {
    const int err = errno;
    ::unlink(staging.c_str());
    ::close(fd);
    return std::unexpected(sys_text(err));
  }
  ::unlink(staging.c_str());
  held.lock_ = fd;
  return held;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::exchange(other.lock_, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    lock_ = std::exchange(other.lock_, -1);
  }
  return *this;
}

HeldFolder::~HeldFolder() { release(); }

void HeldFolder::release() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (lock_ >= 0) ::unlink(lock_of(path_).c_str());
  }
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  path_.clear();
}

void HeldFolder::abandon() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  path_.clear();
}

std::size_t remove_abandoned_folders(const fs::path& parent, std::string_view prefix, std::chrono::seconds unheld_min_age) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code sec;
    if (name.size() > 1 && name[0] == '.' && std::string_view(name).substr(1).starts_with(prefix) &&
        name.ends_with(kStagingSuffix)) {
      // A lock left under its staging name by a program killed while it made it: never held by anyone.
      const auto st = it->symlink_status(sec);
      auto changed = fs::last_write_time(it->path(), sec);
      if (!sec && st.type() == fs::file_type::regular && now - changed >= unheld_min_age) fs::remove(it->path(), sec);
      continue;
    }
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const auto st = it->symlink_status(sec);
    if (sec) continue;
    const bool lock_file = name.ends_with(kLockSuffix);
    if (!lock_file && st.type() != fs::file_type::directory) continue;
    if (lock_file && st.type() != fs::file_type::regular) continue;
    const fs::path folder = lock_file ? fs::path(it->path().native().substr(0, it->path().native().size() - kLockSuffix.size()))
                                      : it->path();
    if (lock_file && fs::symlink_status(folder, sec).type() != fs::file_type::not_found) continue;  // seen with its folder
    const fs::path lock = lock_of(folder);
    const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (lock_file || errno != ENOENT) continue;  // a lock that cannot be opened is not ours to judge
      // No lock: an earlier version's folder, or one being made now.
      auto changed = fs::last_write_time(folder, sec);
      if (sec || now - changed < unheld_min_age) continue;
      fs::remove_all(folder, sec);
      if (!sec) ++removed;
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // its owner is alive
      continue;
    }
    if (!lock_file) {
      fs::remove_all(folder, sec);
      if (!sec) ++removed;
    }
    ::unlink(lock.c_str());
    ::close(fd);
  }
  return removed;
}

}  // namespace vz::util
