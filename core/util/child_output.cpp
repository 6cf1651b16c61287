/*
 * Checks, reads, measures, copies or moves a file that a child process wrote, trusting its name as
 * little as possible. Reading and measuring both start in open_output, which tests the opened
 * descriptor and hands it over; copying builds on reading, and moving builds on measuring. A move
 * checks the file before the rename and again at its destination, and falls back to a copy between
 * file systems.
 */
#include "core/util/child_output.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::util {
namespace fs = std::filesystem;

namespace {

// Closes its descriptor on each early return; -1 means that it owns nothing.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Leaves `missing` false, so a caller can tell a refusal from an absent file. `why` goes into the
// text before it is moved into the reason.
ChildOutputError refused(const fs::path& file, std::string why) {
  std::string text = "Sortie de compilation refusée (" + why + ") : " + utf8_lossy(file.native());
  return {false, std::move(text), std::move(why)};
}

// Opens `file` as an output of a child; `size` receives its size.
std::expected<int, ChildOutputError> open_output(const fs::path& file, std::uint64_t max_bytes, std::uint64_t& size) {
  fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string name = file.filename().native();
  if (name.empty() || name == "." || name == "..") return std::unexpected(refused(file, "nom de fichier invalide"));
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) {
    // Kept at once, since building the message may change errno.
    int err = errno;
    if (err == ENOENT) return std::unexpected(ChildOutputError{true, "Fichier introuvable : " + utf8_lossy(file.native()), "fichier introuvable"});
    return std::unexpected(refused(file, std::error_code(err, std::generic_category()).message()));
  }
  // Non-blocking: a named pipe in the child's place must not hold the program.
  int fd = ::openat(d.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::unexpected(ChildOutputError{true, "Fichier introuvable : " + utf8_lossy(file.native()), "fichier introuvable"});
    // With O_NOFOLLOW, a link as the last component fails with ELOOP.
    if (err == ELOOP) return std::unexpected(refused(file, "lien symbolique"));
    return std::unexpected(refused(file, std::error_code(err, std::generic_category()).message()));
  }
  Fd f{fd};
  struct stat st {};
  // Asked of the descriptor, so type and size belong to the file opened even if its name is given
  // to another one meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(refused(file, "pas un fichier ordinaire"));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(refused(file, "plus de " + json::number_text(max_bytes) + " octets"));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<std::uint64_t>(st.st_size);
  // Hands the descriptor to the caller, who must close it: -1 keeps the destructor from doing so.
  f.fd = -1;
  return fd;
}

}  // namespace

std::expected<std::string, ChildOutputError> read_child_output(const fs::path& file, std::uint64_t max_bytes) {
  std::uint64_t size = 0;
  auto fd = open_output(file, max_bytes, size);
  if (!fd) return std::unexpected(fd.error());
  Fd f{*fd};
  std::string out;
  // The size only spares reallocations; the loop reads to the end of the file, which may have
  // changed length since.
  out.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    // With a bound of 10 and 10 bytes read, room is 1: a further byte makes 11 and is refused, an
    // end of file accepts the 10.
    std::uint64_t room = max_bytes - out.size() + 1;  // one byte more tells a file that grew past the bound
    ssize_t n = ::read(f.fd, buf, room < sizeof buf ? static_cast<std::size_t>(room) : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(refused(file, std::error_code(errno, std::generic_category()).message()));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return std::unexpected(refused(file, "plus de " + json::number_text(max_bytes) + " octets"));
  }
  return out;
}

std::expected<std::uint64_t, ChildOutputError> child_output_size(const fs::path& file, std::uint64_t max_bytes) {
  std::uint64_t size = 0;
  auto fd = open_output(file, max_bytes, size);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return size;
}

std::expected<void, std::string> copy_child_output(const fs::path& file, const fs::path& to, std::uint64_t max_bytes) {
  auto bytes = read_child_output(file, max_bytes);
  if (!bytes) return std::unexpected(bytes.error().text);
  return write_file_atomic(to, *bytes);
}

std::expected<void, std::string> move_child_output(const fs::path& file, const fs::path& to, std::uint64_t max_bytes) {
  // Only the checks matter here; the size itself is not used.
  auto size = child_output_size(file, max_bytes);
  if (!size) return std::unexpected(size.error().text);
  if (auto ok = check_replaceable(to); !ok) return std::unexpected(ok.error());
  // Into the destination's folder as one descriptor, the way the atomic writer writes.
  auto dir = open_checked_folder(to.parent_path());
  if (!dir) return std::unexpected(dir.error());
  const int renamed = ::renameat(AT_FDCWD, file.c_str(), *dir, to.filename().c_str());
  // Saved before close, which may overwrite it.
  const int err = errno;
  ::close(*dir);
  if (renamed != 0) {
    // EXDEV means two file systems, where a rename is impossible. The copy checks the source again
    // and leaves it in place.
    if (err != EXDEV) return std::unexpected(std::error_code(err, std::generic_category()).message());
    return copy_child_output(file, to, max_bytes);
  }
  // What was renamed is what was checked, unless something of the run swapped it in between.
  if (auto again = child_output_size(to, max_bytes); !again) {
    std::error_code ec;
    // Removes a link itself, not its target. A failure here is ignored so that the refusal is what
    // gets reported.
    fs::remove(to, ec);
    return std::unexpected(again.error().text);
  }
  return {};
}

}  // namespace vz::util
