// The text-layer reader: prints the text of every page of a PDF (what search, copy and screen readers
// get), in UTF-8, each page followed by a form feed, in a process of its own so that a PDF whose text
// would take minutes to read can be ended (the compression check gives it a ceiling).
//
//   vizaravu-pdftext <pdf>
//
// Exit status 0 with the text on stdout; 1 with the French error text on stdout when the PDF cannot
// be read (missing, a link, not a regular file, locked, damaged).
#include <cstdio>
#include <memory>
#include <string>

#include <poppler-document.h>
#include <poppler-page.h>

#include "core/util/child_output.hpp"

namespace {

int fail(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("Usage : vizaravu-pdftext <pdf>");
  auto bytes = vz::util::read_child_output(argv[1]);
  if (!bytes) return fail(bytes.error().text);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
  if (!doc || doc->is_locked()) return fail("PDF illisible");
  std::string out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return fail("PDF illisible : page " + std::to_string(i + 1));
    const poppler::byte_array utf8 = page->text().to_utf8();
    out.append(utf8.begin(), utf8.end());
    out += '\f';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
