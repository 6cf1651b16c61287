/*
 * Implements the scoped resources and the file and process helpers that tests share. The scoped
 * types acquire in the constructor and undo in the destructor, so cleanup also happens when a test
 * leaves its scope early. The child lookup reads /proc and therefore needs Linux.
 */
#include "tests/support/support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vz::test {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vz-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec, which is ignored, so that a failed cleanup does not throw from the
  // destructor.
  std::error_code ec;
  // Restore write permission first: some tests make folders read-only.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once because setenv may invalidate the pointer from getenv. An empty optional means
  // the variable was unset, which the destructor restores as unset rather than as an empty value.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

SocketFile::SocketFile(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= leaves room for the terminating zero, which the zeroed addr supplies as memcpy copies
  // only the path's own bytes. A path that is too long leaves bound_ false.
  if (fd_ < 0 || path.native().size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

SocketFile::~SocketFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path source_dir() { return VZ_SOURCE_DIR; }
std::filesystem::path fixtures_dir() { return source_dir() / "tests" / "fixtures"; }

std::string read_file(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace vz::test

namespace vz::test {

bool has_child_named(const std::string& prefix) {
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) continue;
    // The command name sits in parentheses and may contain spaces or parentheses itself, hence the
    // first "(" and the last ")". From "42 (a) b) S 7", the name starts at "a" and the rest reads
    // as state "S" and parent "7".
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    // State "Z" is a child that has exited but has not been reaped, so it does not count as
    // running.
    if (ppid == self && state != "Z" && line.compare(open + 1, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace vz::test
