// Unsynced writes of scratch files.
#include "core/util/scratch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vz::util {

namespace {
std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

std::expected<void, std::string> write_scratch_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes an existing entry fail here, before any cleanup, so the unlinks below only
  // concern a file created by this call.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(sys_error(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: of 10 bytes, if 4 go through, the next call starts at offset 4
    // and asks for 6.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink can overwrite errno; a write of 0 sets none, hence EIO.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(sys_error(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(sys_error(err));
  }
  return {};
}

}  // namespace vz::util
