// The process runner: a vfork-like start (see start_child) and execve of an argument vector, own
// process group, pipes drained by poll(), the group killed with SIGKILL at the time-out.
#include "core/util/process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

extern char** environ;

namespace vz::util {

namespace fs = std::filesystem;

namespace {
std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

struct Prepared {
  std::string path;
  std::vector<std::string> argv_s;
  std::vector<std::string> env_s;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Prepared prepare(const std::string& path, const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env, const std::vector<std::string>& remove,
                 const std::optional<std::vector<std::string>>& allow = std::nullopt) {
  Prepared p;
  p.path = path;
  p.argv_s.push_back(program);
  for (const auto& a : args) p.argv_s.push_back(a);
  auto removed = [&](std::string_view entry) {
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    if (allow && !env_name_allowed(name, *allow)) return true;
    for (const auto& r : remove)
      if (r == name) return true;
    for (const auto& kv : env)
      if (kv.first == name) return true;
    return false;
  };
  for (char** e = environ; e && *e; ++e)
    if (!removed(*e)) p.env_s.emplace_back(*e);
  for (const auto& kv : env) p.env_s.push_back(kv.first + "=" + kv.second);
  for (auto& s : p.argv_s) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (auto& s : p.env_s) p.envp.push_back(s.data());
  p.envp.push_back(nullptr);
  return p;
}

constexpr int kChdirFlag = 1 << 20;  // marks an exec report as a failure to enter the working folder
constexpr int kSandboxFlag = 1 << 21;  // ... as a failure to enter the sandbox

// What the child does between its start and execve, built by the parent beforehand.
struct ChildSetup {
  const Prepared* p = nullptr;
  const char* cwd = nullptr;
  int out_fd = -1, err_fd = -1, report_fd = -1;
  bool new_session = false;
  bool sandboxed = false;
  int ruleset_fd = -1;
  const rlimit* memory = nullptr;
  const rlimit* file_size = nullptr;
  const rlimit* cpu = nullptr;
  const int* nice = nullptr;
  int in_fd = -1;
  pid_t parent = 0;  // the caller's pid: the child ends with it; 0 (a detached opener) outlives it
};

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// In the child: every descriptor from 3 up is closed at execve. The report pipe and the ruleset are
// still used before it; whatever the program holds (listening sockets, the log file, another
// child's pipes) never reaches the program run. close_range where the kernel has it (5.11), else
// the entries of /proc/self/fd read with getdents64, else every number below the descriptor limit.
// Only system calls: the child shares the parent's memory.
void close_on_exec_from_3() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    long n;
    while ((n = ::syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
      for (long at = 0; at < n;) {
        const auto* d = reinterpret_cast<const char*>(buf + at);
        const unsigned short reclen = *reinterpret_cast<const unsigned short*>(d + 16);
        const char* name = d + 19;
        int fd = 0;
        bool digits = *name != '\0';
        for (const char* c = name; *c; ++c) {
          if (*c < '0' || *c > '9') digits = false;
          else fd = fd * 10 + (*c - '0');
        }
        if (digits && fd >= 3 && fd != dir) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        at += reclen;
      }
    }
    ::close(dir);
    if (n == 0) return;
  }
  rlimit lim{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? lim.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < top; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// In the child, which shares the parent's memory until execve (see start_child): only system calls,
// nothing written but its own stack and errno.
[[noreturn]] void child_exec(const ChildSetup& c) {
  // A handler of the parent must never run here, on the parent's memory: every caught signal goes
  // back to its default before any is unblocked (the ignored ones stay ignored, as across execve).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN || old.sa_handler == SIG_DFL) continue;
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (c.new_session)
    setsid();
  else
    setpgid(0, 0);
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull >= 0) {
    dup2(devnull, 0);
    if (c.out_fd < 0) dup2(devnull, 1);
    if (c.err_fd < 0) dup2(devnull, 2);
  }
  if (c.in_fd >= 0) dup2(c.in_fd, 0);
  if (c.out_fd >= 0) dup2(c.out_fd, 1);
  if (c.err_fd >= 0) dup2(c.err_fd, 2);
  // The standard streams are what the child is handed (a dup2 onto itself keeps close-on-exec).
  for (int fd = 0; fd < 3; ++fd) ::fcntl(fd, F_SETFD, 0);
  close_on_exec_from_3();
  // The child ends with the program: a kill -9 of the program leaves no LuaLaTeX behind holding a
  // port or writing a file. A parent gone before the signal was set is seen here.
  if (c.parent != 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != c.parent) _exit(127);
  }
  if (c.cwd && ::chdir(c.cwd) != 0) {
    int e = errno | kChdirFlag;
    (void)!::write(c.report_fd, &e, sizeof e);
    _exit(127);
  }
  if ((c.memory && ::setrlimit(RLIMIT_AS, c.memory) != 0) ||
      (c.file_size && ::setrlimit(RLIMIT_FSIZE, c.file_size) != 0) || (c.cpu && ::setrlimit(RLIMIT_CPU, c.cpu) != 0)) {
    int e = errno;
    (void)!::write(c.report_fd, &e, sizeof e);
    _exit(127);
  }
  signal(SIGXFSZ, SIG_DFL);
  // A plain system call: a nice value the caller may not take leaves the caller's.
  if (c.nice) (void)::setpriority(PRIO_PROCESS, 0, *c.nice);
  if (c.nice && *c.nice >= 19) {
    // Plain system calls too; a refusal leaves the nice value alone in charge.
    const sched_param none{};
    (void)::sched_setscheduler(0, SCHED_IDLE, &none);
    constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
    (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
  }
  if (c.sandboxed) {
    if (int err = enter_sandbox(c.ruleset_fd); err != 0) {
      int e = err | kSandboxFlag;
      (void)!::write(c.report_fd, &e, sizeof e);
      _exit(127);
    }
  }
  ::execve(c.p->path.c_str(), c.p->argv.data(), c.p->envp.data());
  int e = errno;
  (void)!::write(c.report_fd, &e, sizeof e);
  _exit(127);
}

int child_main(void* setup) { child_exec(*static_cast<const ChildSetup*>(setup)); }

// Starts the child as posix_spawn does: it shares the parent's memory and the parent waits until it
// has called execve (or failed). A fork would copy the page tables of this large, many-threaded
// process and tear the copy down again at execve: about 20 ms a child here, on the compile's path.
// Signals stay blocked in the parent meanwhile, so none reaches the child before it has reset its
// handlers. Returns the child's pid, or -1 with errno set.
pid_t start_child(const ChildSetup& setup) {
  constexpr std::size_t kStackBytes = 256u << 10;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            const_cast<ChildSetup*>(&setup));
  const int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStackBytes);
  errno = err;
  return pid;
}

// Waits for the exec report: 0 when exec succeeded, else the child's errno.
int read_report(int fd) {
  int e = 0;
  ssize_t n;
  do {
    n = ::read(fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

std::string start_error(const std::string& program, int err) {
  if (err & kChdirFlag)
    return "Impossible de lancer " + program + ": dossier de travail: " + sys_error(err & ~kChdirFlag);
  if (err & kSandboxFlag) return "Impossible de lancer " + program + ": bac a sable: " + sys_error(err & ~kSandboxFlag);
  if (err == ENOENT) return "Programme introuvable: " + program;
  return "Impossible de lancer " + program + ": " + sys_error(err);
}
}  // namespace

bool env_name_allowed(std::string_view name, const std::vector<std::string>& allow) {
  return std::find(allow.begin(), allow.end(), name) != allow.end();
}

std::optional<fs::path> find_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return fs::path(program);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto k = dirs.find(':');
    std::string dir(dirs.substr(0, k));
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/" + program;
    if (is_executable_file(cand)) return fs::path(cand);
    if (k == std::string_view::npos) break;
    dirs.remove_prefix(k + 1);
  }
  return std::nullopt;
}

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The resource limits a child sets between its start and exec (ChildSetup points at those its
// ProcessSpec names).
struct ChildLimits {
  rlimit memory{}, file_size{}, cpu{};
};

ChildLimits child_limits(const ProcessSpec& spec) {
  ChildLimits l;
  if (spec.memory_limit) l.memory.rlim_cur = l.memory.rlim_max = static_cast<rlim_t>(*spec.memory_limit);
  if (spec.file_size_limit) l.file_size.rlim_cur = l.file_size.rlim_max = static_cast<rlim_t>(*spec.file_size_limit);
  // Soft and hard limit alike: the kernel sends SIGKILL at the hard one (SIGXCPU, sent at a soft
  // limit below it, would leave a core file).
  if (spec.cpu_limit) l.cpu.rlim_cur = l.cpu.rlim_max = static_cast<rlim_t>(std::max<long long>(1, spec.cpu_limit->count()));
  return l;
}

// The descriptors of one run, closed when it goes: the caller's copy of the child's input, the
// sandbox's ruleset, the pipes of the child's output and errors (when captured) and of its exec report.
struct RunDescriptors {
  int input = -1, ruleset = -1;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  RunDescriptors() = default;
  RunDescriptors(const RunDescriptors&) = delete;
  RunDescriptors& operator=(const RunDescriptors&) = delete;
  ~RunDescriptors() {
    close_fd(input);
    close_fd(ruleset);
    close_pipes();
  }
  void close_pipes() {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1]}) close_fd(*fd);
  }
  // The errno of a pipe that could not be made; 0 when all are.
  int open_pipes(bool capture) {
    if ((capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) || ::pipe2(report, O_CLOEXEC) != 0) {
      const int e = errno;
      close_pipes();
      return e;
    }
    return 0;
  }
  // Once the child has started: only the child holds its ends (and its input), so that the reads
  // below see its end and a writer of its input gets EPIPE once it has gone.
  void hand_over() {
    close_fd(input);
    close_fd(ruleset);
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(report[1]);
  }
};

// The sandbox's ruleset, built before the child starts (the child only enters it): the program's
// own file is readable too.
std::expected<int, std::string> sandbox_ruleset(const ProcessSpec& spec, const fs::path& program) {
  Sandbox box = *spec.sandbox;
  box.read_roots.push_back(program);
  auto built = build_sandbox_ruleset(box);
  if (!built) return std::unexpected("Impossible de lancer " + spec.program + ": bac a sable: " + built.error());
  return *built;
}

// Starts the child and waits for its exec report: its pid, or the start error (the child, if it
// started, waited for).
std::expected<pid_t, std::string> start_run(const ProcessSpec& spec, const Prepared& prep, const std::string& cwd,
                                            const ChildLimits& limits, RunDescriptors& d) {
  const pid_t pid = start_child({.p = &prep,
                                 .cwd = spec.cwd ? cwd.c_str() : nullptr,
                                 .out_fd = d.out[1],
                                 .err_fd = d.err[1],
                                 .report_fd = d.report[1],
                                 .sandboxed = spec.sandbox.has_value(),
                                 .ruleset_fd = d.ruleset,
                                 .memory = spec.memory_limit ? &limits.memory : nullptr,
                                 .file_size = spec.file_size_limit ? &limits.file_size : nullptr,
                                 .cpu = spec.cpu_limit ? &limits.cpu : nullptr,
                                 .nice = spec.nice ? &*spec.nice : nullptr,
                                 .in_fd = spec.stdin_fd,
                                 .parent = ::getpid()});
  if (pid < 0) {
    const int e = errno;
    d.close_pipes();
    return std::unexpected(start_error(spec.program, e));
  }
  ::setpgid(pid, pid);  // also done by the child; whichever runs first
  d.hand_over();
  const int exec_err = read_report(d.report[0]);
  close_fd(d.report[0]);
  if (exec_err != 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    d.close_pipes();
    return std::unexpected(start_error(spec.program, exec_err));
  }
  return pid;
}

// Reads what `fd` holds now (non-blocking) into `buf`, up to `max_output` bytes (`truncated` set
// past them), each piece also given to `seen`; closes `fd` at its end.
void drain(int& fd, std::string& buf, bool& truncated, std::size_t max_output,
           const std::function<void(std::string_view)>& seen) {
  char tmp[65536];
  while (true) {
    ssize_t n = ::read(fd, tmp, sizeof tmp);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) close_fd(fd);
      return;
    }
    std::size_t room = max_output > buf.size() ? max_output - buf.size() : 0;
    std::size_t take = std::min(room, static_cast<std::size_t>(n));
    buf.append(tmp, take);
    // The follower sees every piece, also past the captured bound: a long-lived child's reports
    // never stop coming because it printed much before them.
    if (seen) seen(std::string_view(tmp, static_cast<std::size_t>(n)));
    if (take < static_cast<std::size_t>(n)) truncated = true;
    if (static_cast<std::size_t>(n) < sizeof tmp) return;
  }
}

// Both output pipes drained once.
void drain_outputs(RunDescriptors& d, ProcessResult& res, const ProcessSpec& spec) {
  if (d.out[0] >= 0) drain(d.out[0], res.stdout_text, res.stdout_truncated, spec.max_output, spec.on_stdout);
  if (d.err[0] >= 0) drain(d.err[0], res.stderr_text, res.stderr_truncated, spec.max_output, {});
}

// How the child ended: its wait status and processor time.
struct Ending {
  int status = 0;
  rusage usage{};  // the child's own processor time, once it has been waited for
};

// Follows the child until it exits, draining its output; ends its whole group when `watch` says so,
// `stop` reads true (`stopped`) or the time-out passes (`timed_out`).
Ending follow_child(pid_t pid, const ProcessSpec& spec, std::chrono::steady_clock::time_point start, RunDescriptors& d,
                    ProcessResult& res) {
  for (int fd : {d.out[0], d.err[0]})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  Ending e;
  const auto interval = std::max<std::chrono::milliseconds>(spec.poll_interval, std::chrono::milliseconds(1));
  auto last_watch = start;
  // Readable once the child has exited: the wait ends then, not at the next interval (a kernel
  // without pidfd_open leaves the interval alone).
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  while (true) {
    pollfd fds[3];
    nfds_t nf = 0;
    if (d.out[0] >= 0) fds[nf++] = pollfd{d.out[0], POLLIN, 0};
    if (d.err[0] >= 0) fds[nf++] = pollfd{d.err[0], POLLIN, 0};
    if (exit_fd >= 0) fds[nf++] = pollfd{exit_fd, POLLIN, 0};
    if (nf > 0) {
      ::poll(fds, nf, static_cast<int>(interval.count()));
    } else {
      std::this_thread::sleep_for(interval);
    }
    drain_outputs(d, res, spec);
    if (::wait4(pid, &e.status, WNOHANG, &e.usage) == pid) break;
    const auto now = std::chrono::steady_clock::now();
    bool stop = false;
    if (spec.watch && now - last_watch >= spec.watch_interval) {
      last_watch = now;
      stop = !spec.watch();
    }
    if (spec.stop && spec.stop->load()) stop = true;
    const bool late = spec.timeout && now - start >= *spec.timeout;
    if (stop || late) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::wait4(pid, &e.status, 0, &e.usage) < 0 && errno == EINTR) {
      }
      res.stopped = stop;
      res.timed_out = !stop;
      break;
    }
  }
  close_fd(exit_fd);
  return e;
}

// The output still buffered in the pipes once the child has ended (a grandchild holding the pipe
// open must not block us: a few short rounds, none for a child we ended).
void drain_rest(RunDescriptors& d, ProcessResult& res, const ProcessSpec& spec) {
  for (int round = 0; round < 20 && (d.out[0] >= 0 || d.err[0] >= 0); ++round) {
    pollfd fds[2];
    nfds_t nf = 0;
    if (d.out[0] >= 0) fds[nf++] = pollfd{d.out[0], POLLIN, 0};
    if (d.err[0] >= 0) fds[nf++] = pollfd{d.err[0], POLLIN, 0};
    if (::poll(fds, nf, res.timed_out || res.stopped ? 0 : 10) <= 0) break;
    drain_outputs(d, res, spec);
  }
}

// What the wait status and the processor time say: exit code or signal, time used, whether the
// kernel ended the child at its processor-time limit.
void settle(ProcessResult& res, const Ending& e, const ProcessSpec& spec, std::chrono::steady_clock::time_point start) {
  if (WIFEXITED(e.status)) res.exit_code = WEXITSTATUS(e.status);
  if (WIFSIGNALED(e.status)) res.signal = WTERMSIG(e.status);
  const auto micros = [](const timeval& t) { return std::chrono::microseconds(t.tv_sec * 1'000'000LL + t.tv_usec); };
  res.cpu_time = std::chrono::duration_cast<std::chrono::milliseconds>(micros(e.usage.ru_utime) + micros(e.usage.ru_stime));
  // The kernel counts the time exactly; the child's accounting it reports comes from samples, a few
  // milliseconds short of the limit at times.
  res.cpu_limited = spec.cpu_limit && !res.timed_out && !res.stopped && res.signal == SIGKILL &&
                    res.cpu_time * 10 >= *spec.cpu_limit * 9;
  res.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec) {
  RunDescriptors d;
  d.input = spec.stdin_fd;  // the caller's copy of the child's input goes whatever happens below
  auto found = find_program(spec.program);
  if (!found) return std::unexpected("Programme introuvable: " + spec.program);
  const Prepared prep = prepare(found->string(), spec.program, spec.args, spec.env, spec.env_remove, spec.env_allow);
  const std::string cwd = spec.cwd ? spec.cwd->string() : std::string();
  const ChildLimits limits = child_limits(spec);
  if (spec.sandbox) {
    auto ruleset = sandbox_ruleset(spec, *found);
    if (!ruleset) return std::unexpected(ruleset.error());
    d.ruleset = *ruleset;
  }
  if (const int e = d.open_pipes(spec.capture_output); e != 0) return std::unexpected(start_error(spec.program, e));
  const auto start = std::chrono::steady_clock::now();
  auto pid = start_run(spec, prep, cwd, limits, d);
  if (!pid) return std::unexpected(pid.error());
  ProcessResult res;
  const Ending ending = follow_child(*pid, spec, start, d, res);
  drain_rest(d, res, spec);
  d.close_pipes();
  settle(res, ending, spec, start);
  return res;
}

bool write_child_input(int fd, std::string_view bytes) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && errno == EPIPE) {
    // The signal this write raised is taken here, before the mask goes back: it never reaches the program.
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

std::expected<void, std::string> launch_detached(const std::string& program, const std::vector<std::string>& args,
                                                 const std::optional<fs::path>& cwd) {
  auto found = find_program(program);
  if (!found) return std::unexpected("Programme introuvable: " + program);
  Prepared prep = prepare(found->string(), program, args, {}, {});
  std::string cwd_s = cwd ? cwd->string() : std::string();
  int rep[2];
  if (::pipe2(rep, O_CLOEXEC) != 0) return std::unexpected(start_error(program, errno));
  pid_t pid = start_child({.p = &prep, .cwd = cwd ? cwd_s.c_str() : nullptr, .report_fd = rep[1], .new_session = true});
  if (pid < 0) {
    int e = errno;
    ::close(rep[0]);
    ::close(rep[1]);
    return std::unexpected(start_error(program, e));
  }
  ::close(rep[1]);
  int err = read_report(rep[0]);
  ::close(rep[0]);
  if (err != 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(start_error(program, err));
  }
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vz::util
