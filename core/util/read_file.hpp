#pragma once
// Reading a file that a path names (a path from a client, a template folder, a settings value).
//
//   auto text = vz::util::read_regular_file(path, vz::util::kMaxReadBytes);
//   if (!text) return std::unexpected("Impossible de lire le fichier: " + text.error());
//
// Only a regular file is read (symbolic links are followed): a folder, a named pipe, a device such as
// /dev/zero or a socket is refused at once, without blocking (the file is opened non-blocking, so a
// pipe without a writer does not hold the caller). A file larger than `max_bytes` is refused, and
// never more than `max_bytes` + 1 bytes are read, even from a file that grows while it is read.
// Errors: the system's text when the file cannot be opened or read (e.g. "No such file or directory",
// "Is a directory" for a folder, as before), otherwise a French text naming the path.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vz::util {

// The bound of every read of a named file unless the caller needs another (64 MiB).
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes = kMaxReadBytes);

}  // namespace vz::util
