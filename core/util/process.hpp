#pragma once
// The one process runner: an argument vector (never a shell), stdin closed (/dev/null), own process
// group, polled, the whole group killed at the time-out, output captured.
//
//   vz::util::ProcessSpec spec{.program = "lualatex", .args = {"-no-shell-escape", "doc.tex"}};
//   spec.cwd = dir;  spec.env = {{"TEXINPUTS", ".:" + texmf + "//:"}};  spec.timeout = std::chrono::seconds(120);
//   auto r = vz::util::run_process(spec);
//   if (!r) return std::unexpected(r.error());      // could not start (program not found, ...)
//   if (r->timed_out) ...;  if (r->success()) ...;  r->stdout_text, r->exit_code
//
// The program is looked up in PATH (execvp rules) unless it contains a '/'. `env` entries are added to
// (or replace in) the inherited environment; `env_remove` names are removed. With `env_allow` set, only
// the inherited variables it names, each by its exact name, are passed at all (no patterns: a "TEX*"
// would pass a TEXT_API_TOKEN): outside input run by the child (a template's Lua) must not read the
// program's secrets (API keys, tokens). With `memory_limit` set, the child's address space
// is limited to that many bytes (RLIMIT_AS): an allocation beyond it fails in the child, which ends
// with its own error (LuaTeX: "not enough memory"), and the machine stays usable. With
// `file_size_limit` set, no file the child writes may grow past that many bytes (RLIMIT_FSIZE): the
// write that would pass it ends the child with SIGXFSZ (`signal`). With `watch` set, it is called about
// every `watch_interval` while the child runs; when it returns false the whole group is killed as at
// the time-out and `stopped` is set (a caller's budget, such as the bytes of an output folder). With
// `on_stdout` set, it is given each piece of standard output as it is read while the child runs (the
// same bytes as `stdout_text`, which still gets them up to `max_output`; the follower gets them all):
// a child can report its progress line by line (the page drawer says which page it has written, a
// long-lived Ghostscript each PDF it has compressed). When the time-out passes,
// SIGKILL is sent to the whole process group (child and grandchildren) and the runner
// waits for the child. With `stop` set, the same happens as soon as the flag reads true (checked at
// every poll): a batch that is asked to stop ends its running children at once. Output beyond `max_output` bytes per stream is dropped (truncated flag set); the
// pipes keep being drained so the child never blocks on a full pipe. With `stdin_fd` set (the read end
// of a pipe, say), the child reads its standard input from it instead of /dev/null: the caller can
// hand it its input later, while it runs. The runner closes that descriptor in the caller once the
// child has started (or failed to), so a writer of the other end gets EPIPE, never a hang, when the
// child is gone.
//
// With `cpu_limit` set, the child may use that much processor time (user and system, whole seconds,
// RLIMIT_CPU): past it the kernel kills it (SIGKILL) and `cpu_limited` is set. A ceiling counted in
// processor time ends a child that computes too long however busy the machine is, and never one
// that only waits its turn behind other programs (a low-priority child on a loaded machine); the
// `timeout`, counted on the clock, then serves as the backstop of a child that waits for ever.
// `cpu_time` is the processor time the child used, whatever ended it.
//
// With `nice` set, the child takes that nice value (setpriority, between its start and exec) and yields
// the cores to the caller's other children: work that nobody waits for (the compression of a PDF
// already in place) runs beside the runs a teacher waits for without slowing them. A value below the
// caller's own needs privileges: the child then keeps the caller's.
//
// A child holds no descriptor of the program but its standard streams (and `stdin_fd`, handed as
// its input): every other one is closed at its execve, close-on-exec or not (listening sockets, the
// log file, the pipes of another child). A child of run_process ends with the program (a parent-death
// signal, SIGKILL): a kill -9 of the program leaves no LuaLaTeX holding its port or writing a file.
// A detached program (launch_detached: the PDF viewer) holds no descriptor either but outlives it.
//
// With `sandbox` set, the child enters that Landlock sandbox between its start and exec (core/util/sandbox):
// it may then read only beneath the read roots and write only beneath the write roots (the program
// itself is always readable and executable). Without Landlock in the kernel it runs unconfined.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/sandbox.hpp"

namespace vz::util {

struct ProcessSpec {
  std::string program;                 // name (PATH lookup) or path
  std::vector<std::string> args{};     // arguments after argv[0]
  std::optional<std::filesystem::path> cwd{};
  std::vector<std::pair<std::string, std::string>> env{};  // set in the child
  std::vector<std::string> env_remove{};                   // unset in the child
  std::optional<std::vector<std::string>> env_allow{};     // none: the whole environment is inherited
  std::optional<std::uint64_t> memory_limit{};             // bytes of address space; none: no limit
  std::optional<std::uint64_t> file_size_limit{};          // bytes of one written file; none: no limit
  std::optional<std::chrono::seconds> cpu_limit{};         // processor time; none: no limit
  // The child's nice value; none: the caller's. 19, the lowest, is background
  // work nobody waits for (the font warm-up): the child also runs under SCHED_IDLE and the idle
  // I/O class, so it takes only the processor time and disk the other programs leave.
  std::optional<int> nice{};
  std::function<bool()> watch{};                           // false: the child is stopped
  std::chrono::milliseconds watch_interval{200};
  std::function<void(std::string_view)> on_stdout{};       // each piece of stdout, as it is read
  std::optional<std::chrono::milliseconds> timeout{};      // none: wait for ever
  std::chrono::milliseconds poll_interval{50};
  std::size_t max_output = 16 * 1024 * 1024;             // per stream
  bool capture_output = true;          // false: child's stdout/stderr go to /dev/null
  std::optional<Sandbox> sandbox{};    // none: the child has the caller's rights
  const std::atomic<bool>* stop = nullptr;  // true: the group is killed (ProcessResult::stopped)
  int stdin_fd = -1;                   // the child's standard input (closed by the runner); -1: /dev/null
};

struct ProcessResult {
  std::optional<int> exit_code;   // set when the child exited normally
  std::optional<int> signal;      // set when it was killed by a signal
  bool timed_out = false;         // killed by the runner at the time-out
  bool stopped = false;           // killed because `watch` returned false or `stop` read true
  bool cpu_limited = false;       // killed by the kernel at `cpu_limit`
  std::chrono::milliseconds cpu_time{0};  // the child's processor time (user and system)
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  std::chrono::milliseconds elapsed{0};
  bool success() const { return !timed_out && !stopped && !cpu_limited && exit_code && *exit_code == 0; }
};

// Runs to the end (or the time-out). The error is for a child that could not be started:
// "Programme introuvable: <program>" when it is not found, "Impossible de lancer <program>: dossier de
// travail: <system text>" when the working folder cannot be entered, "Impossible de lancer
// <program>: bac a sable: <system text>" when the sandbox cannot be built or entered, else
// "Impossible de lancer <program>: <system text>".
std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec);

// Starts a program detached (opener, viewer): own session, stdin/stdout/stderr on /dev/null, no other
// descriptor, and no parent-death signal (the viewer stays open when the program ends); the
// child is reaped by a background thread so no zombie remains. Returns once the program was started
// (exec succeeded) with the same errors as run_process.
std::expected<void, std::string> launch_detached(const std::string& program, const std::vector<std::string>& args,
                                                 const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Whether an inherited variable `name` passes `allow` (ProcessSpec::env_allow): one of its names exactly.
bool env_name_allowed(std::string_view name, const std::vector<std::string>& allow);

// Writes all of `bytes` to `fd`, the caller's end of a child's input (ProcessSpec::stdin_fd); false
// when the child has gone (EPIPE: the SIGPIPE of the write is held back, the program goes on).
bool write_child_input(int fd, std::string_view bytes);

// Finds a program in PATH (or checks a path containing '/'): its full path when executable.
std::optional<std::filesystem::path> find_program(const std::string& program);

}  // namespace vz::util
