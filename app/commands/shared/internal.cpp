#include "app/commands/shared/internal.hpp"

#include "core/util/utf8.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vz::shared::detail {

std::string path_text(const std::filesystem::path& p) { return util::utf8_lossy(p.native()); }

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {
std::error_code write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
}  // namespace

std::expected<void, std::error_code> write_file_in_place(const std::filesystem::path& p, std::string_view text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  auto ec = write_all(fd, text);
  if (::close(fd) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  if (ec) return std::unexpected(ec);
  return {};
}

}  // namespace vz::shared::detail
