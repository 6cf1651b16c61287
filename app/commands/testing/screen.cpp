// Screen capture over Xlib; PNG files through the one encoder (core/util/png).
#include "core/util/png.hpp"
#include "app/commands/testing/screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vz::testing_tools {

namespace {

// Ties the connection to a unique_ptr, so each early return in the functions below closes it.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::expected<DisplayPtr, std::string> open_display() {
  const char* name = std::getenv("DISPLAY");
  // An empty DISPLAY is treated like an unset one, which gives a clearer message than a failed
  // connection.
  if (!name || !*name) return std::unexpected("no X display (DISPLAY is not set)");
  Display* d = XOpenDisplay(name);
  if (!d) return std::unexpected(std::string("cannot open X display ") + name);
  return DisplayPtr(d);
}

// Counts the zero bits below a channel mask: 0xFF0000 gives 16. The test for a zero mask keeps the
// loop from running forever.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

// One entry per X screen, not per physical output; a desktop spanning several outputs is commonly
// a single screen.
std::expected<std::vector<Monitor>, std::string> list_monitors() {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  std::vector<Monitor> out;
  for (int s = 0; s < ScreenCount(d->get()); ++s)
    out.push_back({s, static_cast<std::uint32_t>(DisplayWidth(d->get(), s)),
                   static_cast<std::uint32_t>(DisplayHeight(d->get(), s))});
  return out;
}

std::expected<RgbaImage, std::string> capture_monitor(const Monitor& m) {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  if (m.screen >= ScreenCount(d->get())) return std::unexpected("no such screen");
  Window root = RootWindow(d->get(), m.screen);
  // The size is read from the root window now, not taken from m, whose width and height may date
  // from before a resize.
  XWindowAttributes attr{};
  if (!XGetWindowAttributes(d->get(), root, &attr)) return std::unexpected("cannot read the screen size");
  XImage* img = XGetImage(d->get(), root, 0, 0, static_cast<unsigned>(attr.width), static_cast<unsigned>(attr.height),
                          AllPlanes, ZPixmap);
  if (!img) return std::unexpected("XGetImage failed");
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(attr.width);
  out.height = static_cast<std::uint32_t>(attr.height);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  // Shifted down, each mask is also the channel's largest value. In a 5-6-5 layout red has mask
  // 0xF800, shift 11 and maximum 31.
  unsigned long rm = img->red_mask >> rs, gm = img->green_mask >> gs, bm = img->blue_mask >> bs;
  auto scale = [](unsigned long v, unsigned long max) {
    // Stretches a channel to 0..255 with truncation: 16 of 31 gives 4080 / 31 = 131, and 31 of 31
    // gives 255. A channel without a mask yields 0 and avoids a division by zero.
    return static_cast<std::uint8_t>(max ? v * 255 / max : 0);
  };
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      // Widening y first keeps the offset out of 32-bit arithmetic. At width 1920, x 10 and y 2
      // land on byte (3840 + 10) * 4 = 15400.
      std::uint8_t* q = &out.pixels[(std::size_t{y} * out.width + x) * 4];
      q[0] = scale((p >> rs) & rm, rm);
      q[1] = scale((p >> gs) & gm, gm);
      q[2] = scale((p >> bs) & bm, bm);
      // Alpha is fixed at opaque, as the channel masks describe only red, green and blue.
      q[3] = 255;
    }
  XDestroyImage(img);
  return out;
}

std::expected<void, std::string> write_png(const std::filesystem::path& path, const RgbaImage& image) {
  // The row stride is exactly width * 4, because capture_monitor packs its rows without padding.
  return util::write_png_file(path, {image.pixels.data(), image.width, image.height, std::size_t{image.width} * 4,
                                     util::PngLayout::rgba, util::PngSpeed::compact});
}

}  // namespace vz::testing_tools
