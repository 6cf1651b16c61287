// The access token: the file that hands it to local tools, and the deadline by which a connection
// that did not give it in its opening request must present it.
#include "app/ws/connection.hpp"
#include "app/ws/runtime.hpp"
#include "app/ws/server.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vz::ws {

namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

}  // namespace

std::filesystem::path token_file_path(const std::filesystem::path& working_folder) {
  std::filesystem::path base = working_folder;
  auto last = base.filename();
  if (last.empty() && base.has_relative_path()) last = base.parent_path().filename();
  if (last == kDevSourceFolder) {
    auto parent = base.filename().empty() ? base.parent_path().parent_path() : base.parent_path();
    if (!parent.empty()) base = parent;
  }
  return base / ".zrgen" / "remote" / "auth-token";
}

std::expected<std::filesystem::path, std::string> write_token_file(
    std::string_view token, const std::optional<std::filesystem::path>& working_folder) {
  std::filesystem::path cwd;
  if (working_folder) {
    cwd = *working_folder;
  } else {
    std::error_code ec;
    cwd = std::filesystem::current_path(ec);
    if (ec) cwd = ".";
  }
  auto file = token_file_path(cwd);
  auto folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Failed to create token directory: " + ec.message());
  // Only the user who runs the program may list the folder or read the token.
  if (::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("Failed to create token directory: " + errno_text(errno));
  // Written beside the target with owner-only access, then renamed over it.
  if (auto w = util::write_file_atomic(file, token, {.mode = 0600}); !w)
    return std::unexpected("Failed to write token file: " + w.error());
  return file;
}

namespace detail {

void Connection::arm_auth_deadline() {
  auth_timer_.expires_at(accepted_ + h_->options.auth_timeout);
  auth_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->authenticated_ || self->closing_) return;
    handler_log()->warn("WS: connection closed: no valid token within {} ms",
                        static_cast<long long>(self->h_->options.auth_timeout.count()));
    self->shut();
  });
}

}  // namespace detail
}  // namespace vz::ws
