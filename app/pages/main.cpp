// The page drawer: draws one page of a PDF to a PNG file, in a process of its own so that a page
// that would draw for days can be ended (the conversions give each page a time budget).
//
//   vizaravu-pages <pdf> <page from 1> <dpi> <width> <height> <target.png>
//
// Exit status 0 once the file is written; otherwise 1 and the French error text on stdout.
#include <charconv>
#include <cstdio>
#include <string_view>

#include <poppler-document.h>

#include "app/pages/draw.hpp"
#include "core/util/child_output.hpp"
#include "core/util/read_file.hpp"

namespace {

template <class T>
bool number(std::string_view s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int fail(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return fail("Usage : vizaravu-pages <pdf> <page> <dpi> <largeur> <hauteur> <png>");
  int page = 0;
  std::uint32_t dpi = 0;
  std::int32_t width = 0, height = 0;
  if (!number(argv[2], page) || page < 1 || !number(argv[3], dpi) || !number(argv[4], width) ||
      !number(argv[5], height) || width <= 0 || height <= 0)
    return fail("Arguments invalides");
  // The PDF alone is readable here, not its folder: a regular file, opened without blocking.
  auto bytes = vz::util::read_regular_file(argv[1], vz::util::kMaxChildOutputBytes);
  if (!bytes) return fail("Impossible d'ouvrir le PDF: " + bytes.error());
  auto doc = vz::pages::open_pdf_document(*bytes);
  if (!doc || doc->is_locked()) return fail("Impossible d'ouvrir le PDF: document illisible");
  auto drawn = vz::pages::draw_page(*doc, page - 1, dpi, width, height, argv[6]);
  if (!drawn) return fail(drawn.error());
  return 0;
}
