#pragma once
// Whether two text layers of a PDF (text_layer.hpp: each page's text, then a form feed) give a
// reader the same text, page by page: what the compression checks before it keeps Ghostscript's
// output.
//
//   if (!latex::same_reading_text(*before.text, *after.text)) ... the output is dropped
//
// The rules:
//   - white space and control characters do not count (Ghostscript writes blank lines of its own);
//   - the characters may come in another order (Ghostscript writes a fraction's numerator after its
//     denominator: no reader sees that);
//   - the ligatures U+FB00..FB06 read as their letters;
//   - a maths glyph of the Computer Modern and AMS fonts whose name Poppler does not know reads as its
//     character code in LuaLaTeX's PDF ("`" for \ell, "b" for \lfloor) or as nothing (\epsilon), and
//     as its Unicode character in Ghostscript's ("ℓ", "⌊", "ǫ"): the pair counts as one character.
// Any other character lost, added or replaced ("fi" turned into CJK characters) is a real change.
#include <string_view>

namespace vz::latex {

bool same_reading_text(std::string_view before, std::string_view after);

}  // namespace vz::latex
