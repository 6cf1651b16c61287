// Landlock rulesets through the kernel's system calls (<linux/landlock.h>).
#include "core/util/sandbox.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

// Rights newer than the installed kernel headers.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_CREATE_RULESET_VERSION
#define LANDLOCK_CREATE_RULESET_VERSION (1U << 0)
#endif
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

namespace vz::util {

namespace fs = std::filesystem;

namespace {


// The first version of the ruleset attribute: only the file-system rights. Later kernels accept it.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
};

struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

constexpr std::uint64_t kRead =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kWriteV1 = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                   LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM;
// Every right of ABI 1 (bits 0 to 12), all denied unless a rule grants them.
constexpr std::uint64_t kAllV1 = (1ULL << 13) - 1;
// The rights that a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

std::uint64_t handled_rights(int abi) {
  std::uint64_t r = kAllV1;
  if (abi >= 2) r |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) r |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return r;
}

std::uint64_t write_rights(int abi) {
  std::uint64_t r = kWriteV1;
  if (abi >= 2) r |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) r |= LANDLOCK_ACCESS_FS_TRUNCATE;
  return r;
}

// Adds one rule; a root that does not exist (or cannot be opened) is left out, and so is one that is
// not a regular file when `regular_only` is set. The rule is added on the descriptor that was checked.
std::expected<void, std::string> add_rule(int ruleset, const fs::path& root, std::uint64_t rights,
                                          std::uint64_t handled, bool regular_only = false) {
  int fd = ::open(root.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || (regular_only && !S_ISREG(st.st_mode))) {
    ::close(fd);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  PathBeneathAttr attr{rights & handled, fd};
  long rc = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &attr, 0);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected("règle " + root.string() + ": " + sys_error(err));
  return {};
}

}  // namespace

int landlock_abi() {
  static const int abi = [] {
    long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return v < 0 ? 0 : static_cast<int>(v);
  }();
  return abi;
}

std::expected<int, std::string> build_sandbox_ruleset(const Sandbox& sandbox) {
  const int abi = landlock_abi();
  if (abi <= 0) {
    static std::once_flag warned;
    std::call_once(warned, [] { logger(log_target::kSandbox)->warn(kNoLandlockWarning); });
    return -1;
  }
  const std::uint64_t handled = handled_rights(abi);
  RulesetAttr attr{handled};
  long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (fd < 0) return std::unexpected(sys_error(errno));
  int ruleset = static_cast<int>(fd);
  auto add_all = [&]() -> std::expected<void, std::string> {
    for (const char* dev : {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"})
      if (auto r = add_rule(ruleset, dev, LANDLOCK_ACCESS_FS_READ_FILE, handled); !r) return r;
    if (auto r = add_rule(ruleset, "/dev/null", LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE, handled);
        !r)
      return r;
    for (const auto& root : sandbox.read_roots)
      if (auto r = add_rule(ruleset, root, kRead, handled); !r) return r;
    for (const auto& root : sandbox.write_roots)
      if (auto r = add_rule(ruleset, root, write_rights(abi), handled); !r) return r;
    for (const auto& file : sandbox.read_files)
      if (auto r = add_rule(ruleset, file, LANDLOCK_ACCESS_FS_READ_FILE, handled, true); !r) return r;
    return {};
  };
  if (auto r = add_all(); !r) {
    ::close(ruleset);
    return std::unexpected(r.error());
  }
  return ruleset;
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#endif

// Refuses (EPERM) the calls that set a file's times: Landlock does not cover them, and a child
// could otherwise change the dates of any file of the user (lfs.touch in a template's Lua).
// Foreign-ABI calls (32-bit entry points on a 64-bit kernel, x32) are refused as a whole, so that
// the same calls cannot come in under other numbers. The filter is a constant: the child, before
// execve, only hands it to the kernel. Where the kernel has no seccomp, nothing is filtered.
#if defined(__x86_64__) || defined(__aarch64__)
#define VZ_DENY_TIME_CHANGES 1
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
#define VZ_DENY_NR(nr) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), BPF_STMT(BPF_RET | BPF_K, kDeny)
const sock_filter kTimeFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, kDeny),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),  // x32 numbers
    BPF_STMT(BPF_RET | BPF_K, kDeny),
    VZ_DENY_NR(SYS_utime),
    VZ_DENY_NR(SYS_utimes),
    VZ_DENY_NR(SYS_futimesat),
#endif
    VZ_DENY_NR(SYS_utimensat),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
#undef VZ_DENY_NR
#endif

int deny_time_changes() {
#ifdef VZ_DENY_TIME_CHANGES
  sock_fprog prog{static_cast<unsigned short>(sizeof kTimeFilter / sizeof kTimeFilter[0]),
                  const_cast<sock_filter*>(kTimeFilter)};
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0 && errno != EINVAL) return errno;
#endif
  return 0;
}

}  // namespace

int enter_sandbox(int ruleset_fd) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (int err = deny_time_changes(); err != 0) return err;
  if (ruleset_fd < 0) return 0;
  if (::syscall(SYS_landlock_restrict_self, ruleset_fd, 0) != 0) return errno;
  ::close(ruleset_fd);
  return 0;
}

}  // namespace vz::util
