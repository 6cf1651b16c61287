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

fs::path lock_of(const fs::path& folder) { return fs::path(folder.native() + std::string(kLockSuffix)); }

std::string sys_text(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

std::expected<HeldFolder, std::string> HeldFolder::create(const fs::path& parent, std::string_view prefix) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(tmpl.data()) == nullptr) return std::unexpected(sys_text(errno));
  HeldFolder held;
  held.path_ = fs::path(tmpl);
  // Made after the folder: a sweep that sees the folder without its lock for that instant leaves a
  // folder so young alone.
  held.lock_ = ::open(lock_of(held.path_).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (held.lock_ < 0 || ::flock(held.lock_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    return std::unexpected(sys_text(err));  // `held` removes what was made
  }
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
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::error_code sec;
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
