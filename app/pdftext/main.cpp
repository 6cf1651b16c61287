// The text-layer reader: prints the text of every page of a PDF (what search, copy and screen readers
// get), in UTF-8, each page followed by a form feed, in a process of its own so that a PDF whose text
// would take minutes to read can be ended (the compression check gives it a ceiling).
//
//   vizaravu-pdftext <pdf>
//   vizaravu-pdftext <pdf> <pdf>...
//
// One PDF: exit status 0 with the text on stdout; 1 with the French error text on stdout when the
// PDF cannot be read (missing, a link, not a regular file, locked, damaged).
// Several (the compression check reads the source and Ghostscript's output in one process): for each
// PDF in turn, a line "<status> <byte count>" (status 0 or 1, as above) followed by that many bytes
// (the text, or the error text); exit status 0 once every answer is written.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include <poppler-document.h>
#include <poppler-page.h>

#include "core/util/child_output.hpp"

namespace {

struct Answer {
  int status = 0;
  std::string text;
};

std::string number(std::size_t n) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

Answer fail(std::string text) { return {1, std::move(text)}; }

Answer read_layer(const char* file) {
  auto bytes = vz::util::read_child_output(file);
  if (!bytes) return fail(bytes.error().text);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
  if (!doc || doc->is_locked()) return fail("PDF illisible");
  std::string out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return fail("PDF illisible : page " + number(static_cast<std::size_t>(i) + 1));
    const poppler::byte_array utf8 = page->text().to_utf8();
    out.append(utf8.begin(), utf8.end());
    out += '\f';
  }
  return {0, std::move(out)};
}

bool put(const std::string& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    put("Usage : vizaravu-pdftext <pdf>...");
    return 1;
  }
  if (argc == 2) {
    const Answer a = read_layer(argv[1]);
    put(a.text);
    return std::fflush(stdout) == 0 ? a.status : 1;
  }
  bool written = true;
  for (int k = 1; k < argc; ++k) {
    const Answer a = read_layer(argv[k]);
    written = put(number(static_cast<std::size_t>(a.status)) + " " + number(a.text.size()) + "\n") && put(a.text) && written;
  }
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}
