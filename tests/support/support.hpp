#pragma once
// Helpers shared by the tests: a temporary folder removed at the end, an environment
// variable set for one scope, a socket file, and the fixtures folder of the source tree.
#include <filesystem>
#include <optional>
#include <string>

namespace vz::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A local socket bound at `path`, as a local service leaves one: the file stays while the socket
// is open (closed at the end of the scope). bound() is false when it could not be made.
class SocketFile {
 public:
  explicit SocketFile(const std::filesystem::path& path);
  ~SocketFile();
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Whether this process has a live child whose command name begins with `prefix` (a program the
// code under test started and that now runs, e.g. "lua" for LuaLaTeX).
bool has_child_named(const std::string& prefix);

std::filesystem::path source_dir();
std::filesystem::path fixtures_dir();
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace vz::test
