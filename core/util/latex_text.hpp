#pragma once
// A question's LaTeX as a person reads it in a list or a preview: math shifts, braces and layout
// commands go, the usual symbols and siunitx quantities become their text.
//
//   readable_latex("Un segment de $\\qty{57}{\\centi\\metre}$")   // "Un segment de 57 cm"
//   readable_latex("$204 \\times 5$")                               // "204 × 5"
//   readable_latex("$\\frac{3}{4}$ de \\num{1200}")                 // "3/4 de 1200"
//
// Commands it does not know are left out, their arguments kept; comments (% to the end of the line)
// go; runs of blanks become one space.
// Meant for reading only: never for a document to compile.
#include <string>
#include <string_view>

namespace vz::util {

std::string readable_latex(std::string_view latex);

}  // namespace vz::util
