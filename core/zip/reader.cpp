/*
 * Reads a ZIP archive held in memory: finds its end record, turns the central directory into a
 * list of entries, then decompresses entries on request into a caller's sink. Archive::open checks
 * the directory and the declared sizes against the limits before anything is decompressed.
 * Archive::extract runs check, finds the data through the local header and picks a decoder by
 * method. Output passes through one OutputGuard, which holds it to the declared size and computes
 * the CRC-32 compared at the end. Errors are returned as French texts. safe_relative_path stands
 * apart and normalises a name into a relative path.
 */
#include "core/zip/reader.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/json/writer.hpp"
#include "core/util/utf8.hpp"

namespace vz::zip {
namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::size_t kChunk = 64 * 1024;
// 256 MiB. It is the memory limit given to the XZ decoder and the largest dictionary accepted for
// LZMA1.
constexpr std::uint64_t kMaxDecoderMemory = std::uint64_t{256} << 20;

// Little-endian reads inside a bounded view.
struct Cursor {
  std::string_view b;
  // The subtraction comes after the first test, so neither side can wrap even for 64-bit values
  // read from the archive. The readers below check nothing themselves: call this first.
  bool has(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::uint16_t u16(std::size_t at) const {
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended. The bytes
    // 50 4B read as 0x4B50.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
  std::uint64_t u64(std::size_t at) const { return u32(at) | static_cast<std::uint64_t>(u32(at + 4)) << 32; }
};

// Code page 437 for the bytes 0x80 to 0xFF, indexed by byte minus 0x80: byte 0x82 is entry 2,
// U+00E9.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Returns the position of the end record, at least 22 bytes before the end of the data, so its
// fixed fields can be read without another check.
std::expected<std::uint64_t, std::string> find_end(const Cursor& c) {
  if (c.b.size() < 22) return std::unexpected("fin du répertoire central introuvable (ce n'est pas une archive ZIP)");
  std::size_t lowest = c.b.size() > 22 + 0xFFFF ? c.b.size() - 22 - 0xFFFF : 0;
  // The record is followed by a comment of at most 65535 bytes, so the search runs backwards from
  // the last place where 22 bytes fit. In 100 bytes it tries 78 first and 0 last.
  for (std::size_t at = c.b.size() - 22 + 1; at-- > lowest;) {
    // The comment length at offset 20 must fit in what remains, which rejects many chance matches
    // of the signature. Bytes after the comment are accepted.
    if (c.u32(at) == kEndSig && at + 22 + c.u16(at + 20) <= c.b.size()) return at;
  }
  return std::unexpected("fin du répertoire central introuvable (ce n'est pas une archive ZIP)");
}

// Streams `in` through a decoder into `out_sink`, bounded by `expected` output bytes.
class OutputGuard {
 public:
  // Only a reference to the sink is kept, so the function must outlive the guard.
  OutputGuard(std::uint64_t expected, const std::function<Status(std::string_view)>& sink)
      : expected_(expected), sink_(sink) {}
  Status put(const char* p, std::size_t n) {
    if (n == 0) return {};
    // written_ never exceeds expected_, so the subtraction cannot wrap. With 10 expected and 8
    // written, a piece of 3 is refused before the sink sees any of it.
    if (n > expected_ - written_) return std::unexpected("l'entrée se décompresse au-delà de sa taille déclarée");
    written_ += n;
    crc_ = ::crc32(crc_, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
    return sink_(std::string_view(p, n));
  }
  bool full() const { return written_ == expected_; }
  std::uint64_t written() const { return written_; }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  std::uint64_t expected_;
  std::uint64_t written_ = 0;
  uLong crc_ = ::crc32(0, nullptr, 0);
  const std::function<Status(std::string_view)>& sink_;
};

Status inflate_raw(std::string_view in, OutputGuard& out) {
  z_stream z{};
  // Negative window bits select raw Deflate: ZIP stores the data without a zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected("décodeur Deflate impossible à démarrer");
  // Frees the decoder's state on every return below.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  std::array<char, kChunk> buf;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  std::size_t left = in.size();
  for (;;) {
    uInt feed = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in += feed;
    left -= feed;
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call could make no progress. It becomes an error further
    // down, once no input is left.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return std::unexpected(std::string("données Deflate corrompues : ") + (z.msg ? z.msg : "erreur"));
    auto ok = out.put(buf.data(), buf.size() - z.avail_out);
    if (!ok) return ok;
    if (rc == Z_STREAM_END) return {};
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) return std::unexpected("données Deflate tronquées");
  }
}

Status bunzip(std::string_view in, OutputGuard& out) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::unexpected("décodeur bzip2 impossible à démarrer");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
  std::array<char, kChunk> buf;
  s.next_in = const_cast<char*>(in.data());
  std::size_t left = in.size();
  for (;;) {
    unsigned feed = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
    s.avail_in += feed;
    left -= feed;
    s.next_out = buf.data();
    s.avail_out = static_cast<unsigned>(buf.size());
    int rc = BZ2_bzDecompress(&s);
    // The library's error codes are negative, so the sign is dropped for the message: -4 is shown
    // as 4.
    if (rc != BZ_OK && rc != BZ_STREAM_END) return std::unexpected("données bzip2 corrompues (code " + json::number_text(static_cast<std::uint64_t>(-rc)) + ")");
    std::size_t got = buf.size() - s.avail_out;
    auto ok = out.put(buf.data(), got);
    if (!ok) return ok;
    if (rc == BZ_STREAM_END) return {};
    // bzip2 reports BZ_OK even when it lacks input, so truncation shows as a call that yields
    // nothing with all input used.
    if (got == 0 && s.avail_in == 0 && left == 0) return std::unexpected("données bzip2 tronquées");
  }
}

// Runs an initialised lzma_stream (XZ or raw LZMA1). LZMA1 without an end marker stops at the size.
Status run_lzma(lzma_stream& s, std::string_view in, OutputGuard& out, bool stop_when_full) {
  // Takes over the stream the caller initialised: lzma_end runs here on every path, and the caller
  // must not call it again.
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  std::array<char, kChunk> buf;
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  for (;;) {
    s.next_out = reinterpret_cast<std::uint8_t*>(buf.data());
    s.avail_out = buf.size();
    // LZMA_FINISH tells the decoder that no more input will come, so that a cut stream ends in
    // LZMA_BUF_ERROR instead of waiting.
    lzma_action action = s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN;
    lzma_ret rc = lzma_code(&s, action);
    std::size_t got = buf.size() - s.avail_out;
    // The output is delivered before rc is examined, because the call that ends the stream can
    // also produce its last bytes.
    auto ok = out.put(buf.data(), got);
    if (!ok) return ok;
    if (rc == LZMA_STREAM_END) return {};
    // Raw LZMA1 may lack an end marker, so LZMA_STREAM_END might never come; reaching the declared
    // size then counts as the end. This must precede the LZMA_BUF_ERROR test, which would call
    // such data truncated.
    if (stop_when_full && out.full() && (rc == LZMA_OK || rc == LZMA_BUF_ERROR)) return {};
    if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR) return std::unexpected("les données LZMA demandent trop de mémoire");
    if (rc == LZMA_BUF_ERROR) return std::unexpected("données LZMA tronquées");
    if (rc != LZMA_OK) return std::unexpected("données LZMA corrompues (code " + json::number_text(static_cast<std::int64_t>(rc)) + ")");
  }
}

Status unxz(std::string_view in, OutputGuard& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, kMaxDecoderMemory, 0) != LZMA_OK) return std::unexpected("décodeur XZ impossible à démarrer");
  return run_lzma(s, in, out, false);
}

// ZIP's LZMA: 2 bytes of version, 2 bytes of property size (5), the properties, then raw LZMA1.
Status unlzma(std::string_view in, OutputGuard& out) {
  if (in.size() < 4) return std::unexpected("en-tête LZMA tronqué");
  Cursor c{in};
  std::uint16_t props_size = c.u16(2);
  // Checked before the properties are read: the header takes 4 + 5 = 9 bytes, and the compressed
  // data starts right after it.
  if (props_size != 5 || in.size() < 4u + props_size) return std::unexpected("en-tête LZMA invalide");
  // The second element only marks the end of the filter list.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(in.data() + 4), 5) != LZMA_OK)
    return std::unexpected("propriétés LZMA invalides");
  // liblzma allocated the options with malloc, as no allocator was given, so free releases them.
  std::unique_ptr<void, void (*)(void*)> props(filters[0].options, free);
  // The raw decoder takes no memory limit, unlike the XZ one, so the dictionary size is tested by
  // hand before the decoder allocates it.
  if (static_cast<lzma_options_lzma*>(filters[0].options)->dict_size > kMaxDecoderMemory)
    return std::unexpected("les données LZMA demandent trop de mémoire");
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return std::unexpected("décodeur LZMA impossible à démarrer");
  return run_lzma(s, in.substr(4 + props_size), out, true);
}

Status unzstd(std::string_view in, OutputGuard& out) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> d(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!d) return std::unexpected("décodeur Zstandard impossible à démarrer");
  // Caps the window at 2^28 bytes, the same 256 MiB as kMaxDecoderMemory; a frame that asks for
  // more fails with an error.
  ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, 28);
  std::array<char, kChunk> buf;
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  std::size_t last = 1;
  for (;;) {
    ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
    std::size_t rc = ZSTD_decompressStream(d.get(), &ob, &ib);
    if (ZSTD_isError(rc)) return std::unexpected(std::string("données Zstandard corrompues : ") + ZSTD_getErrorName(rc));
    auto ok = out.put(buf.data(), ob.pos);
    if (!ok) return ok;
    last = rc;
    if (ib.pos == ib.size && ob.pos < ob.size) break;
  }
  if (last != 0) return std::unexpected("données Zstandard tronquées");
  return {};
}

}  // namespace

bool Entry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
// Bit 0 of the flags marks an encrypted entry; method 99 marks AES encryption and names no
// compression.
bool Entry::is_encrypted() const { return (flags & 1u) != 0 || method == 99; }
// The high byte of made_by is the system of origin, 3 for Unix. Only then do the upper 16 bits of
// the attributes hold a Unix mode, whose type bits are tested here.
bool Entry::is_symlink() const { return (made_by >> 8) == 3 && ((external_attributes >> 16) & 0170000u) == 0120000u; }

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      util::append_utf8(out, kCp437High[b - 0x80]);
  }
  return out;
}

// Also names methods that check refuses, because its error message uses this text; an unlisted
// method is shown as its number.
std::string method_name(std::uint16_t method) {
  switch (method) {
    case 0: return "stockée";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 20:
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return json::number_text(method);
  }
}

std::expected<Archive, std::string> Archive::open(std::string_view bytes, Limits limits) {
  Cursor c{bytes};
  auto end = find_end(c);
  if (!end) return std::unexpected(end.error());
  std::uint64_t at = *end;
  // This disk's number and the disk where the directory starts must both be 0.
  if (c.u16(at + 4) != 0 || c.u16(at + 6) != 0) return std::unexpected("archive en plusieurs volumes non prise en charge");
  std::uint64_t count = c.u16(at + 10);
  std::uint64_t cd_size = c.u32(at + 12);
  std::uint64_t cd_offset = c.u32(at + 16);
  // A field filled with ones means that the real value is in the ZIP64 record, so one such field
  // is enough to require it.
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    // The 20-byte locator stands directly before the end record. The test on at keeps the
    // subtraction from wrapping.
    if (at < 20 || c.u32(at - 20) != kEnd64LocatorSig) return std::unexpected("localisateur de fin de répertoire central ZIP64 manquant");
    std::uint64_t rec = c.u64(at - 20 + 8);
    if (!c.has(rec, 56) || c.u32(rec) != kEnd64Sig) return std::unexpected("fin de répertoire central ZIP64 invalide");
    count = c.u64(rec + 32);
    cd_size = c.u64(rec + 40);
    cd_offset = c.u64(rec + 48);
  }
  if (!c.has(cd_offset, cd_size)) return std::unexpected("répertoire central hors de l'archive");
  // Tested before the reserve below, so that a huge count in the archive cannot cause a huge
  // allocation.
  if (count > limits.max_entries)
    return std::unexpected("trop d'entrées (" + json::number_text(count) + ", au plus " + json::number_text(limits.max_entries) + ")");

  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t pos = cd_offset;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // 46 bytes is the fixed part of a directory header; the name, extra field and comment after it
    // are checked separately once their lengths are known.
    if (!c.has(pos, 46) || c.u32(pos) != kCentralSig)
      return std::unexpected("en-tête du répertoire central invalide, entrée n° " + json::number_text(i));
    Entry e;
    e.made_by = c.u16(pos + 4);
    e.flags = c.u16(pos + 8);
    e.method = c.u16(pos + 10);
    e.crc32 = c.u32(pos + 16);
    e.compressed_size = c.u32(pos + 20);
    e.uncompressed_size = c.u32(pos + 24);
    std::size_t name_len = c.u16(pos + 28), extra_len = c.u16(pos + 30), comment_len = c.u16(pos + 32);
    e.external_attributes = c.u32(pos + 38);
    e.local_offset = c.u32(pos + 42);
    if (!c.has(pos + 46, std::uint64_t{name_len} + extra_len + comment_len))
      return std::unexpected("en-tête du répertoire central tronqué, entrée n° " + json::number_text(i));
    std::string_view raw_name = bytes.substr(pos + 46, name_len);
    // Flag 0x800 declares a UTF-8 name; without it the bytes are taken as code page 437.
    e.name = (e.flags & 0x800u) ? util::utf8_lossy(raw_name) : cp437_to_utf8(raw_name);
    // ZIP64 extended information: the 64-bit values of the fields that hold 0xFFFFFFFF, in order.
    std::string_view extra = bytes.substr(pos + 46 + name_len, extra_len);
    Cursor x{extra};
    // Each block is a 2-byte identifier, a 2-byte length and its data. A block that runs past the
    // field ends the walk without an error.
    for (std::size_t p = 0; x.has(p, 4);) {
      std::uint16_t id = x.u16(p), len = x.u16(p + 2);
      if (!x.has(p + 4, len)) break;
      if (id == 0x0001) {
        std::size_t q = p + 4, stop = p + 4 + len;
        for (std::uint64_t* field : {&e.uncompressed_size, &e.compressed_size, &e.local_offset}) {
          // A field without the marker takes no space in the block. If only the uncompressed size
          // and the offset hold it, the first 8 bytes go to the size and the next 8 to the offset.
          if (*field != 0xFFFFFFFF) continue;
          if (q + 8 > stop) return std::unexpected("champ supplémentaire ZIP64 invalide, entrée n° " + json::number_text(i));
          *field = x.u64(q);
          q += 8;
        }
      }
      p += 4 + std::size_t{len};
    }
    // Must follow the ZIP64 step, since before it a large size would still read as 0xFFFFFFFF. The
    // limits apply to declared sizes, which OutputGuard later enforces.
    if (e.uncompressed_size > limits.max_entry_bytes)
      return std::unexpected("l'entrée n° " + json::number_text(i) + " se décompresse en " + json::number_text(e.uncompressed_size) +
                             " octets (au plus " + json::number_text(limits.max_entry_bytes) + ")");
    total += e.uncompressed_size;
    if (total > limits.max_total_bytes)
      return std::unexpected("l'archive se décompresse en plus de " + json::number_text(limits.max_total_bytes) + " octets");
    entries.push_back(std::move(e));
    pos += 46 + std::uint64_t{name_len} + extra_len + comment_len;
  }
  return Archive(bytes, std::move(entries));
}

// Returns a view into the archive's bytes, not a copy.
std::expected<std::string_view, std::string> Archive::data_of(const Entry& e) const {
  Cursor c{bytes_};
  if (!c.has(e.local_offset, 30) || c.u32(e.local_offset) != kLocalSig) return std::unexpected("en-tête local invalide");
  // The name and extra lengths come from the local header because they can differ from those in
  // the directory. With the header at 0, a 5-byte name and no extra field, the data starts at 35.
  std::uint64_t start = e.local_offset + 30 + c.u16(e.local_offset + 26) + c.u16(e.local_offset + 28);
  if (!c.has(start, e.compressed_size)) return std::unexpected("données de l'entrée hors de l'archive");
  return bytes_.substr(start, e.compressed_size);
}

// An index out of range throws std::out_of_range through at(), instead of returning an error.
Status Archive::check(std::size_t i) const {
  const Entry& e = entries_.at(i);
  if (e.is_encrypted()) return std::unexpected("entrée chiffrée non prise en charge (aucun mot de passe n'est donné)");
  if (e.is_symlink()) return std::unexpected("entrée de type lien symbolique refusée");
  switch (e.method) {
    // Keep this list in step with the switch in extract: a method accepted only here would run no
    // decoder there.
    case 0: case 8: case 12: case 14: case 20: case 93: case 95: break;
    default: return std::unexpected("méthode de compression non prise en charge : " + method_name(e.method));
  }
  auto data = data_of(e);
  if (!data) return std::unexpected(data.error());
  if (e.method == 0 && e.compressed_size != e.uncompressed_size)
    return std::unexpected("entrée stockée dont les tailles diffèrent");
  return {};
}

Status Archive::extract(std::size_t i, const std::function<Status(std::string_view)>& sink) const {
  if (auto ok = check(i); !ok) return ok;
  const Entry& e = entries_[i];
  // check has already found this data, so the result can be dereferenced directly.
  std::string_view data = *data_of(e);
  OutputGuard out(e.uncompressed_size, sink);
  Status r;
  switch (e.method) {
    case 0:
      // Passes stored data on in pieces of 64 KiB and stops at the first failure: 150000 bytes go
      // out as 65536, 65536 and 18928.
      for (std::size_t p = 0; p < data.size() && r; p += kChunk) r = out.put(data.data() + p, std::min(kChunk, data.size() - p));
      break;
    case 8: r = inflate_raw(data, out); break;
    case 12: r = bunzip(data, out); break;
    case 14: r = unlzma(data, out); break;
    case 20:
    case 93: r = unzstd(data, out); break;
    case 95: r = unxz(data, out); break;
  }
  if (!r) return r;
  // The guard refuses surplus output as it comes; this catches output that falls short.
  if (!out.full())
    return std::unexpected("l'entrée se décompresse en " + json::number_text(out.written()) + " octets au lieu de " +
                           json::number_text(e.uncompressed_size));
  // The CRC is known only at the end, when the sink has already received everything, so a caller
  // must discard what it got if extract fails.
  if (out.crc() != e.crc32) return std::unexpected("somme de contrôle invalide (CRC-32 différent)");
  return {};
}

std::expected<std::string, std::string> Archive::read(std::size_t i) const {
  std::string all;
  auto r = extract(i, [&all](std::string_view chunk) -> Status {
    all.append(chunk);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return all;
}

// Both kinds of slash separate components and the result uses "/" only. Absolute names, names with
// a NUL and names that climb above their start give nullopt.
std::optional<std::string> safe_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
  // A drive letter ("C:", "C:x") or any other prefix with a colon in the first component.
  std::string_view first = name.substr(0, name.find_first_of("/\\"));
  if (first.find(':') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t p = 0;
  while (p <= name.size()) {
    std::size_t q = name.find_first_of("/\\", p);
    if (q == std::string_view::npos) q = name.size();
    std::string_view part = name.substr(p, q - p);
    if (part == "..") {
      // A ".." with nothing left to remove would leave the starting folder: "a/../b" gives "b",
      // but "a/../../b" is refused.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    p = q + 1;
  }
  // The result can be empty, as for "", "./" or "a/..", so callers must handle an empty path apart
  // from nullopt.
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace vz::zip
