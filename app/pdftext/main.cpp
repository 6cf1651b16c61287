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
//
//   vizaravu-pdftext --orders
//
// Long-lived (a lane of the deferred compressions feeds it PDF after PDF, so the check pays this
// program's start-up, mostly Poppler's, once): each line of its input is one order, the names of its
// PDFs as hexadecimal strings of their bytes separated by one space (so no character of a name can
// change the order); for each PDF of the order, the framed answer above, then the output is flushed.
// Exit status 0 at the end of the input, 2 at a line that is not an order.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

bool put_framed(const Answer& a) {
  return put(number(static_cast<std::size_t>(a.status)) + " " + number(a.text.size()) + "\n") && put(a.text);
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names of one order; none when the line is not one.
std::optional<std::vector<std::string>> order_names(const std::string& line) {
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      if (names.back().empty()) return std::nullopt;
      names.emplace_back();
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) return std::nullopt;
    const int hi = digit(line[i]), lo = digit(line[i + 1]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;  // no NUL in a name
    names.back() += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (names.back().empty()) return std::nullopt;
  return names;
}

int serve_orders() {
  std::string line;
  for (int c; (c = std::fgetc(stdin)) != EOF;) {
    if (c != '\n') {
      if (line.size() >= (1u << 16)) return 2;
      line += static_cast<char>(c);
      continue;
    }
    auto names = order_names(line);
    line.clear();
    if (!names) return 2;
    for (const auto& name : *names)
      if (!put_framed(read_layer(name.c_str()))) return 1;
    if (std::fflush(stdout) != 0) return 1;
  }
  return line.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    put("Usage : vizaravu-pdftext <pdf>...");
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--orders") == 0) return serve_orders();
  if (argc == 2) {
    const Answer a = read_layer(argv[1]);
    put(a.text);
    return std::fflush(stdout) == 0 ? a.status : 1;
  }
  bool written = true;
  for (int k = 1; k < argc; ++k) {
    const Answer a = read_layer(argv[k]);
    written = put_framed(a) && written;
  }
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}
