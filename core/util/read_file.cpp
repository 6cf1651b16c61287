/*
 * Reads a whole file into memory under a size bound, and separately takes a stat snapshot by which
 * a changed file can be noticed. The reader opens first and then checks the type and size through
 * the descriptor, so the file it checked is the one it reads, even if the path is replaced
 * meanwhile. The size is tested before reading and again after each chunk. Failures come back as
 * text, and the descriptor is closed on every return.
 */
#include "core/util/read_file.hpp"

#include "core/json/writer.hpp"
#include "core/util/utf8.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace vz::util {

namespace {

std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes its descriptor on leaving the scope. Don't copy it: both copies would close the same
// number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Widened before multiplying, so the product is computed in 64 bits; 2 s and 5 ns give
  // 2'000'000'005.
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileIdentity{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_dev), ns(st.st_mtim), ns(st.st_ctim)};
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                          Links links) {
  const std::string shown = utf8_lossy(path.native());
  // Non-blocking: opening a named pipe for reading would otherwise wait for a writer.
  const int no_link = links == Links::refuse ? O_NOFOLLOW : 0;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_link)};
  if (f.fd < 0) {
    // When links are followed, ELOOP means too many links in the path, so it keeps the system's
    // text.
    if (errno == ELOOP && links == Links::refuse) return std::unexpected("Lien symbolique refusé : " + shown);
    return std::unexpected(sys_error(errno));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(sys_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(sys_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected("Ce chemin ne désigne pas un fichier ordinaire : " + shown);
  auto too_large = [&] {
    return std::unexpected("Fichier trop volumineux (" + json::number_text(max_bytes) + " octets au plus) : " + shown);
  };
  // Refuses early, before anything is reserved. The sign is tested first because a negative size
  // would turn huge in the cast.
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
  // Regular files never block; the flag is dropped so that reads behave as usual.
  int flags = ::fcntl(f.fd, F_GETFL);
  if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // `out` never exceeds the bound here, so the subtraction can't wrap. With a bound of 10 and 4
    // bytes held, room is 7; at 10 held it is 1, and getting that byte means too large.
    std::size_t room = max_bytes - out.size() + 1;  // one byte more tells a file that grew past the bound
    ssize_t n = ::read(f.fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error(errno));
    }
    // End of file decides the length, not st_size: a file that shrank is returned as it now
    // stands.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return too_large();
  }
  return out;
}

}  // namespace vz::util
