// The page drawer: draws pages of a PDF to PNG files, one after the other, in a process of its own so
// that a page that would draw for days can be ended (the conversions give each page a time budget).
//
//   vizaravu-pages <pdf> <dpi> <page from 1> <width> <height> <target.png> [<page> <width> <height> <target.png>]...
//
// The PDF is read once. Each page written is reported at once by a line "<page>\n" on stdout, so the
// caller knows which page is being drawn. Exit status 0 once every file is written; otherwise 1,
// after the lines of the pages written, with the French error text of the failing page on stdout.
//
//   vizaravu-pages - <dpi> <page from 1> <target.png>
//
// The waiting form, started before the PDF exists (while LuaLaTeX makes it): it gets ready (libraries
// loaded, the memory of a page's bitmaps taken, a small page of its own drawn), then reads from stdin
// a line "<width> <height> <byte count> [<dpi>]\n" followed by the PDF's bytes, and draws that one page
// as above, at the line's resolution when it names one (at most the one of the arguments). It needs no right to read the PDF's folder. An input that ends before the line (nothing to
// draw) is an exit 0.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <optional>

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

// Bytes of the heap touched ahead by the waiting form: the bitmaps of an A4 page at 150 dpi (poppler's
// four-byte bitmap, 8.7 MB, and the three-byte copy handed out, 6.5 MB) fit in it, so drawing takes no
// page faults (a fault costs about 20 microseconds here: 4,000 of them are a page's drawing time).
constexpr std::size_t kWarmHeapBytes = 16u << 20;

void warm_heap() {
  if (void* p = std::malloc(kWarmHeapBytes)) {
    std::memset(p, 1, kWarmHeapBytes);  // not zero: a zeroing would become a calloc, which touches nothing
    __asm__ volatile("" : : "r"(p) : "memory");  // the compiler must not leave the touch out
    std::free(p);  // below the trim threshold: the memory stays with the process
  }
}

// Reads exactly `n` bytes of stdin; false at an early end or an error.
bool read_exactly(std::string& out, std::size_t n) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(0, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The header line of the waiting form, read a byte at a time so that none of the PDF is taken with
// it; none at the end of the input. `ended` says whether nothing at all came.
std::optional<std::string> read_line(bool& ended) {
  std::string line;
  ended = false;
  for (char c; line.size() < 64;) {
    const ssize_t r = ::read(0, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ended = line.empty();
      return std::nullopt;
    }
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

int draw_from_input(char** argv) {
  std::uint32_t dpi = 0;
  Page p;
  if (!number(argv[2], dpi) || !number(argv[3], p.number) || p.number < 1) return fail("Arguments invalides");
  p.target = argv[4];
  warm_heap();
  vz::pages::warm_up();
  bool ended = false;
  const auto line = read_line(ended);
  if (!line) return ended ? 0 : fail("Arguments invalides");
  std::uint64_t size = 0;
  const std::string_view l(*line);
  const auto a = l.find(' '), b = a == std::string_view::npos ? a : l.find(' ', a + 1);
  const auto c = b == std::string_view::npos ? b : l.find(' ', b + 1);
  std::uint32_t line_dpi = dpi;
  if (b == std::string_view::npos || !number(l.substr(0, a), p.width) || !number(l.substr(a + 1, b - a - 1), p.height) ||
      !number(l.substr(b + 1, c == std::string_view::npos ? c : c - b - 1), size) || p.width <= 0 || p.height <= 0 ||
      size > vz::util::kMaxChildOutputBytes)
    return fail("Arguments invalides");
  if (c != std::string_view::npos && (!number(l.substr(c + 1), line_dpi) || line_dpi == 0 || line_dpi > dpi))
    return fail("Arguments invalides");
  dpi = line_dpi;
  std::string bytes;
  if (!read_exactly(bytes, static_cast<std::size_t>(size))) return fail("Impossible d'ouvrir le PDF: lecture interrompue");
  auto doc = vz::pages::open_pdf_document(bytes);
  if (!doc || doc->is_locked()) return fail("Impossible d'ouvrir le PDF: document illisible");
  auto drawn = vz::pages::draw_page(*doc, p.number - 1, dpi, p.width, p.height, p.target);
  if (!drawn) return fail(drawn.error());
  say(std::to_string(p.number) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The bitmaps of the pages (megabytes each) are taken from the heap and kept there between pages:
  // a fresh mapping for each would fault in every 4 KB page again (about a third of a page's time).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
  if (argc == 5 && std::string_view(argv[1]) == "-") return draw_from_input(argv);
  if (argc < 7 || (argc - 3) % 4 != 0)
    return fail("Usage : vizaravu-pages <pdf> <dpi> <page> <largeur> <hauteur> <png> [<page> <largeur> <hauteur> <png>]...");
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
