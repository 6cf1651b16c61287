// Template files: parsing any text must not crash, and what the writer gives for it must read back
// and be written again byte for byte.
#include <cstdio>
#include <cstdlib>

#include "core/template_creator/parser/sty_parser.hpp"

namespace tc = vz::template_creator;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tc::parse_sty_template(text);
  if (!t) return 0;
  std::string once = tc::write_sty_template(*t);
  auto back = tc::parse_sty_template(once);
  if (!back) {
    std::fprintf(stderr, "written template does not read back: %s\n", back.error().c_str());
    std::abort();
  }
  std::string twice = tc::write_sty_template(*back);
  if (twice != once) {
    std::fprintf(stderr, "not lossless\n--- once ---\n%s\n--- twice ---\n%s\n", once.c_str(), twice.c_str());
    std::abort();
  }
  return 0;
}
