/*
 * Checks the PNG encoder by a round trip: a generated picture is encoded, decoded by libpng into
 * plain RGBA, and compared pixel by pixel with the source. Each speed is combined with each layout
 * and several sizes, and the source rows carry padding so that stride mistakes show. A zero-width
 * image must give an error instead of a file.
 */
#include "core/util/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace {

using vz::util::PngLayout;
using vz::util::PngPixels;
using vz::util::PngSpeed;

// The defaults mark failure: an unreadable header leaves the size at 0 and color at -1, while a
// failure in the pixel data leaves only rgba empty.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int color = -1;
  std::vector<unsigned char> rgba;  // 4 bytes a pixel, whatever the file's layout
};

// Reads a PNG back with libpng's own reader: what any viewer would see.
Decoded decode(const std::string& file) {
  Decoded d;
  png_image img{};
  // libpng requires the version to be set and the rest zeroed before reading begins.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return d;
  d.width = img.width;
  d.height = img.height;
  // Must be read before format is overwritten with the requested output. The values are PNG colour
  // types: 6 is RGB with alpha, 2 is RGB.
  d.color = (img.format & PNG_FORMAT_FLAG_ALPHA) ? 6 : 2;
  img.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on format, so the buffer is sized only after RGBA is chosen.
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) d.rgba.clear();
  return d;
}

// A picture whose every byte differs from its neighbours', with a row stride wider than the row.
std::vector<unsigned char> picture(std::uint32_t w, std::uint32_t h, std::size_t bpp, std::size_t stride) {
  // Padding keeps the value 0xEE, so an encoder that ignored the stride would produce visibly
  // wrong pixels. Example with 3 bytes a pixel, y = 8, i = 4: (248 + 28 + 50) ^ 1 = 327, stored as
  // 71.
  std::vector<unsigned char> px(stride * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::size_t i = 0; i < w * bpp; ++i) px[y * stride + i] = static_cast<unsigned char>((y * 31 + i * 7 + (i % bpp) * 50) ^ (y >> 3));
  return px;
}

// Both encodings, both layouts, and sizes around the cut into strips (one row, a few rows, a page).
TEST(Png, EveryEncodingReadsBackAsThePixelsGiven) {
  struct Case {
    std::uint32_t w, h;
  };
  for (auto speed : {PngSpeed::fast, PngSpeed::compact})
    for (auto layout : {PngLayout::bgr, PngLayout::rgba})
      for (Case c : {Case{1, 1}, Case{5, 3}, Case{97, 129}, Case{320, 1001}, Case{1240, 1753}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (layout == PngLayout::bgr ? " bgr" : " rgba") +
                     (speed == PngSpeed::fast ? " fast" : " compact"));
        // For the 5-pixel bgr case, a row holds 15 bytes and the stride is 20.
        const std::size_t bpp = layout == PngLayout::bgr ? 3 : 4, stride = c.w * bpp + 5;
        const auto px = picture(c.w, c.h, bpp, stride);
        auto file = vz::util::encode_png(PngPixels{px.data(), c.w, c.h, stride, layout, speed});
        ASSERT_TRUE(file) << file.error();
        const Decoded d = decode(*file);
        ASSERT_EQ(d.width, c.w);
        ASSERT_EQ(d.height, c.h);
        EXPECT_EQ(d.color, layout == PngLayout::bgr ? 2 : 6);
        ASSERT_EQ(d.rgba.size(), std::size_t{c.w} * c.h * 4);
        // Mismatches are counted and checked once, since the largest case has 2,173,720 pixels and
        // could otherwise flood the log.
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < c.h; ++y)
          for (std::uint32_t x = 0; x < c.w; ++x) {
            // The source advances by its padded stride, the decoded rows are tightly packed. For
            // bgr, red is the third source byte and the missing alpha must decode as 255.
            const unsigned char* s = px.data() + y * stride + x * bpp;
            const unsigned char* o = d.rgba.data() + (std::size_t{y} * c.w + x) * 4;
            const bool same = layout == PngLayout::bgr ? (o[0] == s[2] && o[1] == s[1] && o[2] == s[0] && o[3] == 255)
                                                       : (o[0] == s[0] && o[1] == s[1] && o[2] == s[2] && o[3] == s[3]);
            wrong += same ? 0 : 1;
          }
        EXPECT_EQ(wrong, 0u);
      }
}

TEST(Png, AnEmptyImageIsRefused) {
  // A real buffer is passed, so the zero width is the reason for the refusal, not a null pointer.
  const unsigned char one[4] = {};
  for (auto speed : {PngSpeed::fast, PngSpeed::compact}) {
    auto r = vz::util::encode_png(PngPixels{one, 0, 1, 4, PngLayout::rgba, speed});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "image vide");
  }
}

}  // namespace
