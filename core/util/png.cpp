#include "core/util/png.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/util/atomic_file.hpp"

namespace vz::util {

namespace {

// The fast encoding, written here rather than through libpng: the rows are cut into strips that
// are filtered (Sub) and deflated (level 1) on several threads at once, each strip ending on a byte
// boundary (a sync flush) so that the pieces follow each other as one zlib stream, as pigz does.
// A page at 150 dpi (6.5 MB of pixels) takes about a third of libpng's time on one thread.
constexpr std::uint32_t kRowsPerStripAtLeast = 128;
constexpr unsigned kStripsAtMost = 4;

void put32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(std::string& out, const char type[4], std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(out.data() + from), static_cast<uInt>(out.size() - from));
  put32(out, static_cast<std::uint32_t>(crc));
}

struct Strip {
  std::uint32_t first = 0, end = 0;  // rows [first, end)
  z_stream z{};
  bool ready = false;
  std::vector<unsigned char> row;  // one filtered row: the filter byte, then the pixels
  std::string out;                 // deflated bytes, sized beforehand
  uLong adler = 1;
  bool ok = false;
};

// Filters and deflates the rows of one strip; runs on its own thread, into memory taken beforehand
// by the caller (a thread's own heap would fault every page in again).
void deflate_strip(const PngPixels& px, Strip& s, bool last) {
  const std::size_t width = px.width;
  std::size_t written = 0;
  for (std::uint32_t y = s.first; y < s.end; ++y) {
    const unsigned char* src = px.data + static_cast<std::size_t>(y) * px.stride;
    unsigned char* dst = s.row.data() + 1;
    s.row[0] = 1;  // Sub: each byte less the same byte of the pixel before
    if (px.layout == PngLayout::bgr) {
      unsigned char r0 = 0, g0 = 0, b0 = 0;
      for (std::size_t x = 0; x < width; ++x, src += 3, dst += 3) {
        const unsigned char r = src[2], g = src[1], b = src[0];
        dst[0] = static_cast<unsigned char>(r - r0);
        dst[1] = static_cast<unsigned char>(g - g0);
        dst[2] = static_cast<unsigned char>(b - b0);
        r0 = r, g0 = g, b0 = b;
      }
    } else {
      const std::size_t n = width * 4;
      for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i] - (i >= 4 ? src[i - 4] : 0));
    }
    s.adler = ::adler32(s.adler, s.row.data(), static_cast<uInt>(s.row.size()));
    s.z.next_in = s.row.data();
    s.z.avail_in = static_cast<uInt>(s.row.size());
    const int flush = y + 1 < s.end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    do {
      s.z.next_out = reinterpret_cast<Bytef*>(s.out.data() + written);
      s.z.avail_out = static_cast<uInt>(s.out.size() - written);
      const int r = ::deflate(&s.z, flush);
      written = s.out.size() - s.z.avail_out;
      if (r == Z_STREAM_ERROR || (s.z.avail_out == 0 && s.z.avail_in != 0)) return;  // the room was sized by deflateBound
    } while (s.z.avail_in != 0 || (flush != Z_NO_FLUSH && s.z.avail_out == 0));
  }
  s.out.resize(written);
  s.ok = true;
}

std::expected<std::string, std::string> encode_fast(const PngPixels& px) {
  const bool bgr = px.layout == PngLayout::bgr;
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(px.width) * (bgr ? 3 : 4);
  const unsigned threads = std::max(1u, std::min(kStripsAtMost, std::thread::hardware_concurrency()));
  const std::uint32_t strips = std::max<std::uint32_t>(1, std::min<std::uint32_t>(threads, px.height / kRowsPerStripAtLeast));
  std::vector<Strip> parts(strips);
  struct End {
    std::vector<Strip>& parts;
    ~End() {
      for (auto& s : parts)
        if (s.ready) ::deflateEnd(&s.z);
    }
  } end{parts};
  for (std::uint32_t i = 0; i < strips; ++i) {
    Strip& s = parts[i];
    s.first = static_cast<std::uint32_t>(static_cast<std::uint64_t>(px.height) * i / strips);
    s.end = static_cast<std::uint32_t>(static_cast<std::uint64_t>(px.height) * (i + 1) / strips);
    // Raw deflate: the zlib header and the checksum of the whole are written around the pieces.
    if (::deflateInit2(&s.z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return std::unexpected(std::string("libpng: mémoire insuffisante"));
    s.ready = true;
    s.row.resize(row_bytes);
    s.out.resize(::deflateBound(&s.z, static_cast<uLong>(row_bytes) * (s.end - s.first)) + 64);
  }
  std::vector<std::thread> running;
  try {
    for (std::uint32_t i = 1; i < strips; ++i)
      running.emplace_back(deflate_strip, std::cref(px), std::ref(parts[i]), i + 1 == strips);
  } catch (const std::system_error&) {
    // Fewer threads than strips: the ones left run here.
  }
  for (std::uint32_t i = static_cast<std::uint32_t>(running.size()) + 1; i < strips; ++i)
    deflate_strip(px, parts[i], i + 1 == strips);
  deflate_strip(px, parts[0], strips == 1);
  for (auto& t : running) t.join();

  std::string idat = "\x78\x01";  // deflate, 32 KB window, fastest level
  uLong adler = 1;
  for (const auto& s : parts) {
    if (!s.ok) return std::unexpected(std::string("libpng: écriture impossible"));
    idat += s.out;
    adler = ::adler32_combine(adler, s.adler, static_cast<z_off_t>(row_bytes) * (s.end - s.first));
  }
  put32(idat, static_cast<std::uint32_t>(adler));

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, px.width);
  put32(ihdr, px.height);
  ihdr += static_cast<char>(8);            // bits per sample
  ihdr += static_cast<char>(bgr ? 2 : 6);  // RGB or RGBA
  ihdr += std::string(3, '\0');            // deflate, adaptive filters, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

void append(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void no_flush(png_structp) {}

}  // namespace

std::expected<std::string, std::string> encode_png(const PngPixels& px) {
  if (px.width == 0 || px.height == 0 || !px.data) return std::unexpected(std::string("image vide"));
  if (px.speed == PngSpeed::fast) return encode_fast(px);
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string("libpng: mémoire insuffisante"));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string("libpng: écriture impossible"));
  }
  png_set_write_fn(png, &out, append, no_flush);
  const bool bgr = px.layout == PngLayout::bgr;
  png_set_IHDR(png, info, px.width, px.height, 8, bgr ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (bgr) png_set_bgr(png);
  for (std::uint32_t y = 0; y < px.height; ++y)
    png_write_row(png, const_cast<png_bytep>(px.data + static_cast<std::size_t>(y) * px.stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::expected<void, std::string> write_png_file(const std::filesystem::path& target, const PngPixels& pixels) {
  auto bytes = encode_png(pixels);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return write_file_atomic(target, *bytes, {.durable = false});
}

}  // namespace vz::util
