#pragma once
// A file-system sandbox for a child process, from the kernel's Landlock rules (no library): the
// child may read (and execute) only beneath `read_roots` and write only beneath `write_roots`.
// It is built in the parent and entered by the child between fork and exec (see ProcessSpec::sandbox).
//
//   util::Sandbox box;
//   box.read_roots = {"/usr", "/etc", workspace};
//   box.write_roots = {output_dir};
//   spec.sandbox = box;                       // run_process applies it
//
// Every sandbox also reads /dev/null, /dev/zero, /dev/random and /dev/urandom and writes /dev/null.
// Roots that do not exist are left out. A root may be a file (then only file rights apply to it).
// Rights beneath a write root: read, list, execute, write, truncate (Landlock ABI 3 and later),
// create files, folders and links, remove, rename and link within and between write roots
// (ABI 2 and later; under ABI 1 the kernel refuses every rename between two folders). Devices,
// pipes and sockets cannot be created anywhere.
//
// Every sandboxed child is also refused the calls that set a file's times (utime, utimes,
// utimensat, futimesat: EPERM, through a seccomp filter), which Landlock does not cover: a
// template's `lfs.touch` changes no date, in the sandbox or outside it.
//
// Where the kernel has no Landlock (or it is disabled), a warning is logged once and the child runs
// without the file rules, as without a sandbox (the time calls stay refused).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vz::util {

struct Sandbox {
  std::vector<std::filesystem::path> read_roots;   // read files, list folders, execute beneath
  std::vector<std::filesystem::path> write_roots;  // and also create, write, remove, rename beneath
  // Files read alone: each opens only when it is a regular file (links followed) when the rules are
  // built, and then only that file (a folder named here gives nothing, "/" included).
  std::vector<std::filesystem::path> read_files{};
};

// The Landlock ABI version of the running kernel; 0 when it has none. Asked once.
int landlock_abi();

// A ruleset ready for a child: the descriptor (close-on-exec), or -1 when the kernel has no
// Landlock (the warning is logged once). Error: the system's text.
std::expected<int, std::string> build_sandbox_ruleset(const Sandbox& sandbox);

// In the child after fork (async-signal-safe): no new privileges, the time calls refused, then the
// ruleset (none when `ruleset_fd` is -1). 0 or the errno.
int enter_sandbox(int ruleset_fd);

// The warning logged once where the kernel has no Landlock.
inline constexpr const char* kNoLandlockWarning =
    "Landlock indisponible sur ce noyau : LuaLaTeX et Ghostscript s'exécutent sans bac à sable";

}  // namespace vz::util
