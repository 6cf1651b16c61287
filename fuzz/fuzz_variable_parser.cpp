// Variable sections: parsing any text, and telling which of its declarations read otherwise than
// written, must not crash; the written declarations must read back as the same declarations.
#include <cstdio>
#include <cstdlib>

#include "core/template_creator/parser/variable_parser.hpp"

namespace tc = vz::template_creator;

namespace {
std::string write(const tc::ParsedVariables& p) {
  std::string out;
  for (const auto& v : p.variables) (out += "    ") += tc::format_variable(v), out += '\n';
  for (const auto& a : p.arithmetic_numbers) out += tc::arithmetic_block_text(a);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto w : {text.substr(0, 16)}) (void)tc::parse_variable_type(w);
  std::string once = write(tc::parse_variables(text));
  std::string twice = write(tc::parse_variables(once));
  if (twice != once) {
    std::fprintf(stderr, "not lossless\n--- once ---\n%s\n--- twice ---\n%s\n", once.c_str(), twice.c_str());
    std::abort();
  }
  (void)tc::declaration_problems(text);
  (void)tc::declaration_problems(once);
  return 0;
}
