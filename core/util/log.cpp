// Logging: one spdlog logger per target, all writing through one shared distributing sink (standard
// output, and the size-limited rotating file once init_logging has run).
#include "core/util/log.hpp"
#include "core/util/atomic_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace vz::util {

namespace fs = std::filesystem;

namespace {

// A file that never grows past `limit` bytes: a line that would overflow it moves the file to
// "<stem>.1<ext>" (replacing the older one) and starts a new one; a single line longer than the
// limit is cut. Its folder is opened once (open_checked_folder) and every later step, the rotation
// included, goes through that descriptor; the file is never opened through a link (open_append_file).
class LimitedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LimitedFileSink(fs::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}
  ~LimitedFileSink() override {
    if (fd_ >= 0) ::close(fd_);
    if (dir_ >= 0) ::close(dir_);
  }
  bool open() {
    auto dir = open_checked_folder(path_.parent_path());
    if (!dir) return false;
    dir_ = *dir;
    auto fd = open_append_file(dir_, path_.filename());
    if (!fd) return false;
    fd_ = *fd;
    struct stat st;
    size_ = ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (size_ > limit_) rotate();
    return fd_ >= 0;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (fd_ < 0) return;
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::size_t n = buf.size();
    if (n > limit_) {
      n = limit_;
      buf.data()[n - 1] = '\n';
    }
    if (size_ + n > limit_) rotate();
    if (fd_ < 0) return;
    const char* p = buf.data();
    for (std::size_t left = n; left > 0;) {
      const ssize_t w = ::write(fd_, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    size_ += n;
  }
  void flush_() override {}  // every line is written as it comes

 private:
  void rotate() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const fs::path old = path_.stem().string() + ".1" + path_.extension().string();
    // Both names in the one folder: a link at either name is replaced, never followed.
    (void)::renameat(dir_, path_.filename().c_str(), dir_, old.c_str());
    if (auto fd = open_append_file(dir_, path_.filename(), true)) fd_ = *fd;
    size_ = 0;
  }
  fs::path path_;
  std::size_t limit_;
  int dir_ = -1;
  int fd_ = -1;
  std::size_t size_ = 0;
};

constexpr const char* kPattern = "[%Y-%m-%dT%H:%M:%S.%e%z %-5l %n] %v";

struct Registry {
  std::mutex m;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::sink> out;
  std::shared_ptr<spdlog::sinks::sink> file;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Registry() {
    out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    out->set_pattern(kPattern);
    dist->add_sink(out);
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers may be used during exit
  return *r;
}

}  // namespace

fs::path default_log_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "vi-zaravu" / "logs";
}

bool init_logging(const fs::path& folder, bool to_stdout) {
  Registry& r = registry();
  std::lock_guard lk(r.m);
  if (r.file) {
    r.dist->remove_sink(r.file);
    r.file.reset();
  }
  r.dist->remove_sink(r.out);
  if (to_stdout) r.dist->add_sink(r.out);
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto sink = std::make_shared<LimitedFileSink>(folder / kLogFileName, kLogFileLimit);
  if (!sink->open()) return false;
  sink->set_pattern(kPattern);
  r.file = sink;
  r.dist->add_sink(sink);
  return true;
}

void shutdown_logging() {
  Registry& r = registry();
  std::lock_guard lk(r.m);
  r.dist->flush();
  if (r.file) {
    r.dist->remove_sink(r.file);
    r.file.reset();
  }
  r.dist->remove_sink(r.out);
  r.dist->add_sink(r.out);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lk(r.m);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto lg = std::make_shared<spdlog::logger>(std::string(target), r.dist);
  lg->set_level(spdlog::level::info);
  lg->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), lg);
  return lg;
}

}  // namespace vz::util
