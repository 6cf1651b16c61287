#pragma once
// Where the Ghostscript of the compression is: a program found by name in PATH, or beside the
// LuaLaTeX a teacher named (a MiKTeX installation's "mgs.exe"), checked by running it.
//
//   auto gs = latex::find_ghostscript(hint);   // none: the PDF is kept uncompressed
#include <filesystem>
#include <optional>

namespace vz::latex {

// True when `program --version` starts and exits with code 0 (bounded by a time-out; the answer is
// kept for the program's life, core/util/probe_cache).
bool probe_ghostscript(const std::filesystem::path& program);
// "gswin64c", "gswin32c", "gs", "mgs" by name, then "mgs.exe" beside an absolute hint.
std::optional<std::filesystem::path> find_ghostscript(const std::optional<std::filesystem::path>& hint);

}  // namespace vz::latex
