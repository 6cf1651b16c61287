#pragma once
// The one PNG encoder: page images of PDFs and screen captures. The compact form is libpng's; the
// fast one (page previews) is deflated on several threads with zlib.
//
//   vz::util::PngPixels px{data, width, height, stride, vz::util::PngLayout::bgr, vz::util::PngSpeed::fast};
//   auto bytes = vz::util::encode_png(px);                 // the whole file, in memory
//   if (auto w = vz::util::write_png_file(target, px); !w) return fail(w.error());
//
// write_png_file writes through the one writer (core/util/atomic_file, not durable: an image can be
// drawn again): the target is the old image or the whole new one, never half a file.
// Errors: "image vide" for a width or height of 0, "libpng: memoire insuffisante",
// "libpng: ecriture impossible", else the writer's text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vz::util {

enum class PngLayout {
  bgr,   // 3 bytes a pixel, blue first (poppler's format_bgr24), written as RGB
  rgba,  // 4 bytes a pixel, written as RGBA
};
enum class PngSpeed {
  fast,     // fastest deflate level and one row filter, strips on several threads: larger, many times quicker
  compact,  // libpng's defaults
};

struct PngPixels {
  const unsigned char* data = nullptr;
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PngLayout layout = PngLayout::rgba;
  PngSpeed speed = PngSpeed::compact;
};

std::expected<std::string, std::string> encode_png(const PngPixels& pixels);
std::expected<void, std::string> write_png_file(const std::filesystem::path& target, const PngPixels& pixels);

}  // namespace vz::util
