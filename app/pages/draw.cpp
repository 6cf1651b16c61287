#include "app/pages/draw.hpp"

#include <png.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/util/atomic_file.hpp"

namespace vz::pages {
namespace fs = std::filesystem;

namespace {

std::string num(std::int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// Writes 8-bit BGR rows (`stride` bytes apart) as an RGB PNG: a temporary file beside the
// target, renamed over it once complete.
std::expected<void, std::string> write_png(const fs::path& target, const unsigned char* data, int width, int height,
                                           int stride) {
  fs::path tmp = target;
  tmp += ".part-" + num(static_cast<std::int64_t>(::getpid()));
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
    return std::unexpected(std::string("libpng: memoire insuffisante"));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(tmp.c_str());
    return std::unexpected(std::string("libpng: ecriture impossible"));
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Preview pages are written for the screen at once: the fastest deflate level and one row filter
  // (a few per cent larger files, several times less encoding time than level 6 with every filter tried).
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(data + static_cast<std::ptrdiff_t>(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  bool ok = std::fflush(f) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::string e = std::strerror(errno);
    std::remove(tmp.c_str());
    return std::unexpected(e);
  }
  std::error_code ec;
  if (auto ok = util::check_replaceable(target); !ok) {
    fs::remove(tmp, ec);
    return std::unexpected(ok.error());
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected(ec.message());
  }
  return {};
}

void quiet_poppler(const std::string&, void*) {}

}  // namespace

std::unique_ptr<poppler::document> open_pdf_document(const std::string& bytes) {
  static const bool quiet = [] {
    poppler::set_debug_error_function(quiet_poppler, nullptr);
    return true;
  }();
  (void)quiet;
  return std::unique_ptr<poppler::document>(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
}

std::expected<void, std::string> draw_page(poppler::document& doc, int index, std::uint32_t dpi, std::int32_t w,
                                           std::int32_t h, const fs::path& target) {
  const std::string n = num(index + 1);
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return std::unexpected("Erreur rendu page " + n + ": page illisible");
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_hinting, false);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_bgr24);
  const std::string size = num(w) + " x " + num(h) + " pixels";
  poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, 0, w, h, poppler::rotate_0);
  if (!img.is_valid() || img.width() != w || img.height() != h)
    return std::unexpected("Erreur rendu page " + n + ": rendu impossible (" + size + ")");
  if (img.format() != poppler::image::format_bgr24)
    return std::unexpected("Erreur conversion image page " + n + ": format d'image inattendu");
  if (auto wr = write_png(target, reinterpret_cast<const unsigned char*>(img.const_data()), w, h, img.bytes_per_row());
      !wr)
    return std::unexpected("Erreur sauvegarde page " + n + ": " + wr.error());
  return {};
}

}  // namespace vz::pages
