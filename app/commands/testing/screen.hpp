#pragma once
// Screen capture of our own over Xlib: the monitors are the screens of the X display named by
// DISPLAY, in the display's order; a capture is the screen's root window as 8-bit RGBA pixels.
// Images are written as PNG (core/util/png, through the atomic writer).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vz::testing_tools {

struct Monitor {
  int screen = 0;
  std::uint32_t width = 0, height = 0;
};

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, row by row from the top
};

std::expected<std::vector<Monitor>, std::string> list_monitors();
std::expected<RgbaImage, std::string> capture_monitor(const Monitor& m);
std::expected<void, std::string> write_png(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace vz::testing_tools
