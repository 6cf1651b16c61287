#pragma once
// What the compile (compiler.cpp) and the shared font cache's documents (font_cache.cpp) share: the
// program a configuration runs, the refusal of one not named "lualatex", and one pass of LuaLaTeX
// with the sandbox, the limits and the short environment. Not for callers outside core/latex.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/latex/compiler.hpp"
#include "core/util/process.hpp"

namespace vz::latex::detail {

// The program as the child is started with it: the configured path, else "lualatex" through PATH.
std::string program_text(const LatexCompilerConfig& c);

// ProgramRefused when the configured program is not named "lualatex" (check_lualatex_program).
std::optional<LatexCompileError> refused_program(const LatexCompilerConfig& c);

// One pass of LuaLaTeX over `source`, writing into `run_dir` (its working folder too, so that
// nothing of the program's own folder is found by a relative name): the sandbox, the memory limit,
// the short environment and the given cache variables.
util::ProcessSpec pass_spec(const LatexCompilerConfig& c, const std::filesystem::path& source,
                            const std::filesystem::path& run_dir,
                            std::vector<std::pair<std::string, std::string>> cache_env, bool shared_cache_writable);

}  // namespace vz::latex::detail
