#pragma once
// Program probes ("lualatex --version", "gs --version") run once per program file: the answer is
// kept while the file found for the program (symbolic links followed) keeps its path, inode,
// size, modification and change times. An updated or replaced program is probed again; a program
// that could not be started is tried again at the next call.
#include "core/util/process.hpp"

namespace vz::util {

std::expected<ProcessResult, std::string> run_probe_cached(const ProcessSpec& spec);

}  // namespace vz::util
