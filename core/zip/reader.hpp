#pragma once
// A ZIP archive reader over bytes in memory, with streamed decompression and CRC-32 checks.
//
//   auto archive = vz::zip::Archive::open(bytes);               // bytes must outlive the archive
//   if (!archive) return fail("Archive zip invalide: " + archive.error());
//   for (std::size_t i = 0; i < archive->size(); ++i) {
//     const vz::zip::Entry& e = archive->entry(i);               // central-directory order
//     if (auto ok = archive->check(i); !ok) ...;                  // encrypted, link, unknown method
//     auto rel = vz::zip::safe_relative_path(e.name);             // nullopt: refused name
//     archive->extract(i, [&](std::string_view chunk) -> vz::zip::Status { write(chunk); return {}; });
//   }
//
// Exact behaviour:
// - open() reads the end-of-central-directory record (ZIP64 too) and every central-directory header.
//   It fails (English text) on anything that is not a well-formed archive: no end record, a central
//   directory or a local header outside the bytes, a multi-disk archive. It also fails when the
//   archive goes over its Limits: more entries than `max_entries`, an entry declaring more than
//   `max_entry_bytes` once unpacked, or declared sizes adding up to more than `max_total_bytes`.
//   Since extract() never writes more than an entry's declared size, these bounds hold for the
//   bytes actually unpacked, whatever the compressed data say (zip bombs stop at open()).
// - Names are decoded as the format says: UTF-8 when the entry's language-encoding flag (bit 11) is
//   set (invalid bytes become U+FFFD), else code page 437.
// - check(i) refuses an encrypted entry (flag bit 0, or AES method 99), a symbolic link (Unix mode
//   S_IFLNK in the external attributes) and a compression method other than stored (0), Deflate (8),
//   bzip2 (12), LZMA (14), XZ (95) and Zstandard (93, and its early number 20).
// - extract(i, sink) runs check(i), then hands the decompressed content to `sink` in chunks (at most
//   64 KiB each). It fails when the data are corrupt or truncated, when they unpack to more or fewer
//   bytes than declared, or when the CRC-32 differs from the stored one; a failing sink stops it
//   with the sink's text. Decoder memory is bounded (dictionary and window sizes up to 256 MiB).
// Thread safety: an Archive is immutable after open(); extract() may run from several threads.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::zip {

using Status = std::expected<void, std::string>;

struct Limits {
  std::size_t max_entries = 50000;
  std::uint64_t max_entry_bytes = std::uint64_t{512} << 20;   // 512 MiB
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;     // 2 GiB
};

struct Entry {
  std::string name;                 // decoded to UTF-8
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;
  std::uint16_t made_by = 0;        // high byte: host system (3 = Unix)
  std::uint32_t external_attributes = 0;

  bool is_directory() const;        // name ends with "/" or "\"
  bool is_encrypted() const;
  bool is_symlink() const;
};

class Archive {
 public:
  static std::expected<Archive, std::string> open(std::string_view bytes, Limits limits = {});

  std::size_t size() const { return entries_.size(); }
  const Entry& entry(std::size_t i) const { return entries_.at(i); }
  const std::vector<Entry>& entries() const { return entries_; }

  Status check(std::size_t i) const;
  Status extract(std::size_t i, const std::function<Status(std::string_view)>& sink) const;
  // The whole content of an entry (tests, small entries).
  std::expected<std::string, std::string> read(std::size_t i) const;

 private:
  Archive(std::string_view bytes, std::vector<Entry> entries) : bytes_(bytes), entries_(std::move(entries)) {}
  std::expected<std::string_view, std::string> data_of(const Entry& e) const;
  std::string_view bytes_;
  std::vector<Entry> entries_;
};

// The relative path an entry's name may be unpacked to, or nullopt when the name is unsafe: it holds
// a NUL, starts with a separator ("/" or "\"), a drive ("C:") or another Windows prefix, or climbs
// above the destination with "..". Both separators split components; "." components are dropped and
// ".." components step back, so "a/../b" gives "b" and "./a/b.txt" gives "a/b.txt". The answer uses
// "/" between components and is empty for a name that stays at the destination itself.
std::optional<std::string> safe_relative_path(std::string_view name);

// Code page 437 bytes to UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// The method's name for messages ("Deflate", "Zstandard", ...), or its number.
std::string method_name(std::uint16_t method);

}  // namespace vz::zip
