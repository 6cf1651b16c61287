#include "core/util/png.hpp"

#include <png.h>

#include "core/util/atomic_file.hpp"

namespace vz::util {

namespace {

void append(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void no_flush(png_structp) {}

}  // namespace

std::expected<std::string, std::string> encode_png(const PngPixels& px) {
  if (px.width == 0 || px.height == 0 || !px.data) return std::unexpected(std::string("image vide"));
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string("libpng: memoire insuffisante"));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string("libpng: ecriture impossible"));
  }
  png_set_write_fn(png, &out, append, no_flush);
  const bool bgr = px.layout == PngLayout::bgr;
  png_set_IHDR(png, info, px.width, px.height, 8, bgr ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (px.speed == PngSpeed::fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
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
