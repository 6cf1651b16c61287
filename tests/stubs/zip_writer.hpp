#pragma once
// ZIP archives built in memory for tests, with every compression method the reader knows, and
// ways to make them wrong (a false CRC, a false size, an encrypted flag, a link, a Windows name).
//
//   vz::test::ZipWriter zip;
//   zip.add("a/b.txt", "hello", vz::test::ZipMethod::Zstandard);
//   zip.add_entry({.name = "evil", .data = "x", .crc_xor = 1});      // a wrong checksum
//   std::string bytes = zip.finish();
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Lzma = 14, Zstandard = 93, Xz = 95 };

struct ZipEntrySpec {
  std::string name;
  std::string data;                              // the content before compression
  std::uint16_t method = 0;                      // any number; unknown ones are stored as they are
  std::uint16_t flags = 0x800;                   // UTF-8 names by default
  std::uint32_t crc_xor = 0;                     // XORed into the stored CRC-32
  std::optional<std::uint64_t> declared_size;    // replaces the uncompressed size in the headers
  std::uint16_t made_by = 0x031E;                // Unix, version 3.0
  std::uint32_t external_attributes = 0100644u << 16;
};

class ZipWriter {
 public:
  void add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflate);
  void add_entry(ZipEntrySpec spec);
  void add_folder(std::string name);              // a folder entry ("x/")
  std::string finish() const;                     // the archive's bytes

 private:
  std::vector<ZipEntrySpec> entries_;
};

// The payload of `data` compressed by `method` as the ZIP format stores it.
std::string zip_compress(std::uint16_t method, const std::string& data);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::string& bytes);

}  // namespace vz::test
