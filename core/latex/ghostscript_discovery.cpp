#include "core/latex/ghostscript_discovery.hpp"

#include <chrono>
#include <system_error>

#include "core/util/probe_cache.hpp"
#include "core/util/process.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

bool probe_ghostscript(const fs::path& program) {
  util::ProcessSpec spec;
  spec.program = program.native();
  spec.args = {"--version"};
  spec.poll_interval = std::chrono::milliseconds(2);
  // A probe that never ends must not hold the compile.
  spec.timeout = std::chrono::milliseconds(30'000);
  auto r = util::run_probe_cached(spec);
  return r && r->success();
}

std::optional<fs::path> find_ghostscript(const std::optional<fs::path>& hint) {
  for (const char* name : {"gswin64c", "gswin32c", "gs", "mgs"}) {
    // A bare name that PATH does not hold cannot pass: skip the start.
    if (!util::find_program(name)) continue;
    if (probe_ghostscript(name)) return fs::path(name);
  }
  if (hint && hint->is_absolute() && hint->has_parent_path()) {
    fs::path candidate = hint->parent_path() / "mgs.exe";
    std::error_code ec;
    if (fs::exists(candidate, ec) && probe_ghostscript(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vz::latex
