#pragma once
// The layout of a model file, from what the model itself declares, never from a word of its name:
// a teacher's "mon_diaporama.tex" is the classic layout unless it says otherwise.
//
//   auto layout = vz::latex::model_layout("modele_diaporama_5", text);  // {"diaporama", true}
//
// A model declares a generated layout by the first line the model builder writes,
// "% Modele <layout> pour <n> questions..." (every shipped model and every copy a teacher made of
// one, renamed or not). A file named like a shipped model ("modele_<layout>_<n>") that lost that
// line, as copies made by earlier versions may have, keeps the layout of its name. Anything else is
// "classic". The timer is the layout row's; a classic model (a teacher's own) runs a timer when it
// carries the timer settings ("\def\ZRtimerSeconds{").
#include <string>
#include <string_view>

namespace vz::latex {

struct ModelLayout {
  std::string kind;  // a layout id of layout_kinds()
  bool timer = false;
};

ModelLayout model_layout(std::string_view file_stem, std::string_view text);

}  // namespace vz::latex
