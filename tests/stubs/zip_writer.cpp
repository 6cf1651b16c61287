#include "tests/stubs/zip_writer.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace vz::test {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  unsigned len = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                               9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  out.resize(len);
  return out;
}

std::string xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz failed");
  out.resize(pos);
  return out;
}

// ZIP's LZMA: version 9.20, property size 5, the properties, raw LZMA1 with an end marker.
std::string lzma_zip(const std::string& data) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5];
  lzma_properties_encode(&filters[0], props);
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                             reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("lzma failed");
  out.resize(pos);
  std::string head;
  head.push_back(9);
  head.push_back(20);
  put16(head, 5);
  head.append(reinterpret_cast<const char*>(props), 5);
  return head + out;
}

std::string zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
  out.resize(n);
  return out;
}

}  // namespace

std::string zip_compress(std::uint16_t method, const std::string& data) {
  switch (method) {
    case 8: return deflate_raw(data);
    case 12: return bzip2(data);
    case 14: return lzma_zip(data);
    case 93: return zstd(data);
    case 95: return xz(data);
    default: return data;
  }
}

void ZipWriter::add(std::string name, std::string data, ZipMethod method) {
  add_entry({.name = std::move(name), .data = std::move(data), .method = static_cast<std::uint16_t>(method)});
}

void ZipWriter::add_entry(ZipEntrySpec spec) {
  if (spec.method == 14) spec.flags |= 0x2;  // end marker present
  entries_.push_back(std::move(spec));
}

void ZipWriter::add_folder(std::string name) {
  add_entry({.name = std::move(name), .data = {}, .method = 0, .external_attributes = 040755u << 16 | 0x10});
}

std::string ZipWriter::finish() const {
  std::string out, central;
  for (const auto& e : entries_) {
    std::string payload = zip_compress(e.method, e.data);
    std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    crc ^= e.crc_xor;
    auto size = static_cast<std::uint32_t>(e.declared_size.value_or(e.data.size()));
    auto offset = static_cast<std::uint32_t>(out.size());
    // Local header.
    // The fields both headers share: version needed, flags, method, time, date, CRC, sizes, name
    // length, extra length.
    auto shared_fields = [&](std::string& to) {
      put16(to, 63);
      put16(to, e.flags);
      put16(to, e.method);
      put16(to, 0);
      put16(to, 0x21);
      put32(to, crc);
      put32(to, static_cast<std::uint32_t>(payload.size()));
      put32(to, size);
      put16(to, static_cast<std::uint32_t>(e.name.size()));
      put16(to, 0);
    };
    put32(out, 0x04034b50);
    shared_fields(out);
    out += e.name;
    out += payload;
    // Central header.
    put32(central, 0x02014b50);
    put16(central, e.made_by);
    shared_fields(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external_attributes);
    put32(central, offset);
    central += e.name;
  }
  auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

}  // namespace vz::test
