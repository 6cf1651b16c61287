/*
 * Turns a page of an in-memory PDF into a PNG file through poppler. A caller opens the document
 * once, then draws pages from it. The warm-up takes the same path on a built-in PDF, with the same
 * renderer settings, but stops before the PNG. Drawing failures come back as French text with the
 * page counted from 1, while the warm-up drops its own.
 */
#include "app/pages/draw.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/json/writer.hpp"
#include "core/util/png.hpp"

namespace vz::pages {
namespace fs = std::filesystem;

namespace {

// Discards poppler's messages; failures still show as a null document or page, or an invalid
// image.
void quiet_poppler(const std::string&, void*) {}

// The renderer of every page: antialiased, unhinted text on white, three bytes a pixel.
void set_up(poppler::page_renderer& renderer) {
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_hinting, false);
  renderer.set_paper_color(0xffffffff);
  // Must agree with the bgr layout given to the PNG writer; draw_page checks the format before
  // handing the pixels over.
  renderer.set_image_format(poppler::image::format_bgr24);
}

// A one-inch page with a filled square, the cross-reference table's offsets computed.
std::string small_pdf() {
  const std::string content = "0 0 1 rg 10 10 50 50 re f";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  // Entry 0 is the mandatory free entry, so four objects make a table of 5. Each entry is exactly
  // 20 bytes, hence the space before the newline.
  std::string xref = "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    char offset[24];
    // The size before appending is the object's offset: the 9-byte header puts object 1 at
    // 0000000009.
    std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", pdf.size());
    xref += offset;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // Taken before the table is appended, so it is the offset of the word "xref".
  const std::string start = std::to_string(pdf.size());
  return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

}  // namespace

void warm_up() {
  const std::string bytes = small_pdf();
  // Declared after the bytes, so the document is destroyed before the buffer it reads.
  auto doc = open_pdf_document(bytes);
  if (!doc) return;
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return;
  poppler::page_renderer renderer;
  set_up(renderer);
  (void)renderer.render_page(page.get(), 72, 72);
}

std::unique_ptr<poppler::document> open_pdf_document(const std::string& bytes) {
  // A static's initialiser runs once, even with several threads, and here before the first load.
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
  const std::string n = json::number_text(index + 1);
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return std::unexpected("Erreur rendu page " + n + ": page illisible");
  poppler::page_renderer renderer;
  set_up(renderer);
  const std::string size = json::number_text(w) + " x " + json::number_text(h) + " pixels";
  // The dpi alone sets the scale; w and h only cut the bitmap from the top left corner. At 150
  // dpi, a page 595 points wide spans about 1239.6 pixels.
  poppler::image img = renderer.render_page(page.get(), dpi, dpi, 0, 0, w, h, poppler::rotate_0);
  if (!img.is_valid() || img.width() != w || img.height() != h)
    return std::unexpected("Erreur rendu page " + n + ": rendu impossible (" + size + ")");
  if (img.format() != poppler::image::format_bgr24)
    return std::unexpected("Erreur conversion image page " + n + ": format d'image inattendu");
  // Preview pages are written for the screen at once: the fast encoding, through the one writer.
  const util::PngPixels pixels{reinterpret_cast<const unsigned char*>(img.const_data()), static_cast<std::uint32_t>(w),
                               static_cast<std::uint32_t>(h), static_cast<std::size_t>(img.bytes_per_row()),
                               util::PngLayout::bgr, util::PngSpeed::fast};
  // The pixels are borrowed from img, which must live until this returns.
  if (auto wr = util::write_png_file(target, pixels); !wr)
    return std::unexpected("Erreur sauvegarde page " + n + ": " + wr.error());
  return {};
}

}  // namespace vz::pages
