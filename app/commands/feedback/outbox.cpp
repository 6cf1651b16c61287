// Where feedback files live: the storage root, the outbox, the machine identifier, claims.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/uuid.hpp"
#include "core/util/file_status.hpp"

namespace vz::feedback {

// The workspace root wins when it exists, then the local data folder. When neither exists the
// workspace root is returned anyway, and the functions below create it on first use.
fs::path feedback_storage_root() {
  fs::path root = shared::workspace_root();
  if (util::entry_exists(root)) return root;
  fs::path local = shared::local_data_folder();
  if (util::entry_exists(local)) return local;
  return root;
}

Result<fs::path> feedback_outbox_dir() {
  fs::path dir = feedback_storage_root() / "feedback-outbox";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier feedback-outbox: " + ec.message());
  return dir;
}

// Returns the first 12 characters of a stored identifier, creating one when the file is missing,
// blank or not UTF-8. The whole identifier is stored and shortened on each return, so the call
// that creates it and later calls that read it give the same 12.
std::string feedback_machine_hash(const fs::path& storage_root) {
  fs::path file = storage_root / "feedback-machine-id";
  if (auto text = util::read_regular_file(file); text && util::is_valid_utf8(*text)) {
    std::string_view id = util::trim_ws(*text);
    if (!id.empty()) return util::first_chars(id, 12);
  }
  std::string id = util::uuid_v4_simple();
  std::error_code ec;
  fs::create_directories(storage_root, ec);
  (void)util::write_file_atomic(file, id);  // a failure is ignored: the next report makes another
  return id.substr(0, 12);
}

// The identifier becomes the file name, so it is validated before the path is built. The same
// identifier queued twice replaces the earlier file.
Result<fs::path> enqueue_feedback(const fs::path& outbox, std::string_view id, std::string_view json_text) {
  if (!is_valid_feedback_id(id)) return std::unexpected("Identifiant de feedback invalide");
  fs::path file = outbox / (std::string(id) + ".json");
  if (auto ok = util::write_file_atomic(file, json_text); !ok)
    return std::unexpected("Impossible d'écrire le feedback en file: " + ok.error());
  return file;
}

// ---- claims

std::optional<ReportClaim> ReportClaim::take(const fs::path& path, bool wait) {
  // O_NOFOLLOW makes a symbolic link in the outbox fail to open, so it is never claimed.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int rc;
  do {
    // The lock belongs to this open file, not to its name. With `wait` the call blocks until the
    // holder closes; otherwise a held lock fails at once.
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  // Checked after locking, since the file may have been unlinked while this call waited: a link
  // count of 0 means the lock is on a file that no longer has a name.
  struct stat st {};
  if (rc != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);  // held by another sender, or already delivered (unlinked or replaced)
    return std::nullopt;
  }
  return ReportClaim(path, fd);
}

// The source gives up its descriptor, otherwise its destructor would close it and release the lock
// under the new owner.
ReportClaim::ReportClaim(ReportClaim&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }

// Closing the descriptor is what releases the claim.
ReportClaim::~ReportClaim() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> ReportClaim::text() const {
  std::string out;
  char buf[16384];
  off_t at = 0;
  for (;;) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so text() can be
    // called again and starts from the beginning.
    ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  if (!util::is_valid_utf8(out)) return std::unexpected(std::string("not UTF-8 text"));
  return out;
}

// An error means the write failed and the claim on the old file still stands. False means the new
// file was written but could not be claimed, leaving this object without a descriptor.
Result<bool> ReportClaim::replace_text(std::string_view text) {
  if (auto ok = util::write_file_atomic(path_, text); !ok) return std::unexpected(ok.error());
  // The lock held the replaced file; the new one is claimed like any stored report.
  auto renewed = take(path_, false);
  ::close(fd_);
  fd_ = -1;
  if (!renewed) return false;
  // The swap leaves -1 in `renewed`, so its destructor does not close the lock just taken.
  std::swap(fd_, renewed->fd_);
  return true;
}

// Compares inode and device of the claimed file with whatever the path names now, and unlinks only
// on a match. Must run while the claim is still held.
void ReportClaim::remove_delivered() {
  struct stat mine {}, now {};
  if (::fstat(fd_, &mine) != 0) return;
  // A report written again under the same name meanwhile is a new file: it stays.
  if (::lstat(path_.c_str(), &now) == 0 && now.st_ino == mine.st_ino && now.st_dev == mine.st_dev)
    ::unlink(path_.c_str());
}

}  // namespace vz::feedback
