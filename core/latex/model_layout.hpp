#pragma once
// The layout of a model file: the layout its file name gives (model_kind_from_file_name:
// "mon_diaporama.tex" is a diaporama, "revelation_4e.tex" a revelation, "modele_ZR.tex" classic),
// unless the model declares its own. A model declares a generated layout by the first line the model
// builder writes, "% Modele <layout> pour <n> questions..." (every shipped model and every copy a
// teacher made of one): that line was written from the layout the model was built with, so it holds
// when the teacher renames the file. The timer is the layout row's; a classic model (a teacher's own)
// runs a timer when it carries the timer settings ("\def\ZRtimerSeconds{").
//
//   auto layout = vz::latex::model_layout("mon_diaporama", text);  // {"diaporama", true}
#include <string>
#include <string_view>

namespace vz::latex {

struct ModelLayout {
  std::string kind;  // a layout id of layout_kinds()
  bool timer = false;
};

ModelLayout model_layout(std::string_view file_stem, std::string_view text);

}  // namespace vz::latex
