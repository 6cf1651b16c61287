#pragma once
// The picture the page shows beside a layout's name: the first page of the layout's model drawn as an
// SVG of 320 x 240, so that every layout row has a picture as soon as it has a model. Pure text.
//
//   auto model = vz::latex::build_model_document(kind, preamble, 4, 20, std::nullopt);
//   std::string svg = vz::latex::model_picture_svg(*model, row.timer, lumidex_sty_text);
//
// What is drawn, read from the model's text:
//   - the sheet: the shape of the last "\geometry{...}" before "\begin{document}" ("a4paper": A4
//     portrait; else its paperwidth and paperheight in cm), filled with the colour of its
//     "\pagecolor{...}" (white without one);
//   - one box per question slot ("%question<k>") of the first page, in the page's columns (two when
//     the page opens "{multicols}{2}" or "{MultiColonnes}{2}"), each with a title bar in
//     customBackground. The first page ends at the first "\newpage", or at the second "\ZRslide"
//     (each timed slide is a page of its own);
//   - `timer`: the countdown bar under the boxes.
// A colour name is looked up in the model's preamble, then in `colours` (a package's text), each
// "\definecolor" or "\providecolor" with {RGB}{r,g,b} or {HTML}{RRGGBB}; "white" and "black" are
// known, and a name found nowhere draws grey.
#include <string>
#include <string_view>

namespace vz::latex {

std::string model_picture_svg(std::string_view model, bool timer, std::string_view colours);

}  // namespace vz::latex
