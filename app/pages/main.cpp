// The page drawer: draws pages of a PDF to PNG files, one after the other, in a process of its own so
// that a page that would draw for days can be ended (the conversions give each page a time budget).
//
//   vizaravu-pages <pdf> <dpi> <page from 1> <width> <height> <target.png> [<page> <width> <height> <target.png>]...
//
// The PDF is read once. Each page written is reported at once by a line "<page>\n" on stdout, so the
// caller knows which page is being drawn. Exit status 0 once every file is written; otherwise 1,
// after the lines of the pages written, with the French error text of the failing page on stdout.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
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

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int fail(const std::string& text) {
  say(text);
  return 1;
}

struct Page {
  int number = 0;
  std::int32_t width = 0, height = 0;
  const char* target = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || (argc - 3) % 4 != 0)
    return fail("Usage : vizaravu-pages <pdf> <dpi> <page> <largeur> <hauteur> <png> [<page> <largeur> <hauteur> <png>]...");
  // The bitmaps of the pages (megabytes each) are taken from the heap and kept there between pages:
  // a fresh mapping for each would fault in every 4 KB page again (about a third of a page's time).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
  std::uint32_t dpi = 0;
  if (!number(argv[2], dpi)) return fail("Arguments invalides");
  std::vector<Page> pages;
  for (int a = 3; a < argc; a += 4) {
    Page p;
    if (!number(argv[a], p.number) || p.number < 1 || !number(argv[a + 1], p.width) ||
        !number(argv[a + 2], p.height) || p.width <= 0 || p.height <= 0)
      return fail("Arguments invalides");
    p.target = argv[a + 3];
    pages.push_back(p);
  }
  // The PDF alone is readable here, not its folder: a regular file, opened without blocking.
  auto bytes = vz::util::read_regular_file(argv[1], vz::util::kMaxChildOutputBytes);
  if (!bytes) return fail("Impossible d'ouvrir le PDF: " + bytes.error());
  auto doc = vz::pages::open_pdf_document(*bytes);
  if (!doc || doc->is_locked()) return fail("Impossible d'ouvrir le PDF: document illisible");
  for (const auto& p : pages) {
    auto drawn = vz::pages::draw_page(*doc, p.number - 1, dpi, p.width, p.height, p.target);
    if (!drawn) return fail(drawn.error());
    say(std::to_string(p.number) + "\n");
  }
  return 0;
}
