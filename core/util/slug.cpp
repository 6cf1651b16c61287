// Slugs of titles and names.
#include "core/util/slug.hpp"

#include "core/util/utf8.hpp"

namespace vz::util {

namespace {
// Gives the slug character for c, or 0 when c has none; slugify treats 0 as a separator.
char fold(char32_t c) {
  switch (c) {
    case U'À': case U'Â': case U'Ä': case U'à': case U'á': case U'â': case U'ã': case U'ä': return 'a';
    case U'Ç': case U'ç': return 'c';
    case U'È': case U'É': case U'Ê': case U'Ë': case U'è': case U'é': case U'ê': case U'ë': return 'e';
    case U'ì': case U'í': case U'î': case U'ï': return 'i';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return 'o';
    case U'ù': case U'ú': case U'û': case U'ü': return 'u';
    case U'ÿ': return 'y';
    default: break;
  }
  if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) return static_cast<char>(c);
  if (c >= U'A' && c <= U'Z') return static_cast<char>(c - U'A' + U'a');
  return 0;
}
}  // namespace

std::string slugify(std::string_view text) {
  std::string out;
  // True while out ends with a dash, so a run of separators adds only one. For "A, b" the comma
  // adds the dash, the space adds nothing, and the result is "a-b". The empty test below keeps a
  // dash from coming first.
  bool sep = false;
  for (char32_t c : decode_utf8(text)) {
    char k = fold(c);
    if (k) {
      out += k;
      sep = false;
    } else if (!out.empty() && !sep) {
      out += '-';
      sep = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace vz::util
