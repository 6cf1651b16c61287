#pragma once
// Files of a folder thrown away after use (a LuaLaTeX run's own folder): written without syncing,
// since a crash loses nothing there. Every other file the program writes goes through
// core/util/atomic_file.
//
//   if (auto w = vz::util::write_scratch_file(run / "cache" / "names.luc", bytes); !w) log(w.error());
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::util {

// Creates `path`, which must not exist yet (a link there is neither followed nor replaced), mode
// 0600, and writes `bytes`. On failure nothing is left at `path`; the error is the system's text.
std::expected<void, std::string> write_scratch_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vz::util
