#pragma once
// The fixed LaTeX blocks that the model builder places after the geometry line of a generated
// model (before "\begin{document}"), and the title block of the two questionnaire kinds.
// Every head block begins with a line feed and ends with one.
#include <string_view>

namespace vz::latex {

// Timer macros, slide boxes, timer bar and \ZRslide; placeholders "__SECONDS__" and "__STEPS__".
std::string_view timed_slide_block();
// \diapoZRQ, \diapoZRA and \diapoZRdet without timer.
std::string_view shared_slide_block();
// \boiteZRAwide and \boiteQzeroFAwide (reveal grid with an even number of questions).
std::string_view wide_answers_block();
// \boiteZRQfull and \boiteZRRfull.
std::string_view full_width_box_block();
// The three card styles; placeholder "__CARD_H__".
std::string_view card_style_block();
// Placed at the start of a questionnaire's body; no leading line feed, ends with one.
std::string_view questionnaire_title_block();

}  // namespace vz::latex
