#pragma once
// The one reader of the files the program reads from the user's folders (settings, planning, month
// files, page storage, templates, logs, queues, a path from a client).
//
//   auto text = vz::util::read_regular_file(path, vz::util::kMaxReadBytes);
//   if (!text) return std::unexpected("Impossible de lire le fichier: " + text.error());
//   auto own = vz::util::read_regular_file(file, vz::util::kMaxReadBytes, vz::util::Links::refuse);
//
// Only a regular file is read (symbolic links are followed, unless the caller refuses them for a
// file that only the program writes, where no link is expected): a folder, a named pipe, a device such as
// /dev/zero or a socket is refused at once, without blocking (the file is opened non-blocking, so a
// pipe without a writer does not hold the caller). A file larger than `max_bytes` is refused, and
// never more than `max_bytes` + 1 bytes are read, even from a file that grows while it is read.
// Errors: the system's text when the file cannot be opened or read (e.g. "No such file or directory",
// "Is a directory" for a folder, as before), otherwise a French text naming the path:
// "Ce chemin ne désigne pas un fichier ordinaire : <path>", "Fichier trop volumineux (<n> octets au
// plus) : <path>", "Lien symbolique refusé : <path>".
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vz::util {

// The bound of every read of a named file unless the caller needs another (64 MiB).
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

enum class Links { follow, refuse };

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes = kMaxReadBytes,
                                                          Links links = Links::follow);

// What a cache of a file is keyed by, besides the path: a change by another instance, a sync tool
// or an atomic replacement (new inode) changes it. Links are followed; nothing for a path that
// names no regular file.
struct FileIdentity {
  std::uint64_t size = 0, inode = 0, device = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace vz::util
