// A model's layout is what the model declares: a teacher's file never changes layout by its name,
// while the shipped models and the copies teachers made of them (renamed, or from earlier
// versions without the builder's first line) keep theirs.
#include "core/latex/model_layout.hpp"

#include <gtest/gtest.h>

namespace vz::latex {
namespace {

TEST(ModelLayout, FromWhatTheModelDeclares) {
  const std::string classic = "\\documentclass{article}\n\\begin{document}%question1\\end{document}";
  const std::string timed = "\\def\\ZRtimerSeconds{20}\n" + classic;
  const std::string builder = "% Modele diaporama pour 5 questions, construit par le generateur de modeles.\n";
  struct Case {
    const char* stem;
    std::string text;
    const char* kind;
    bool timer;
  } cases[] = {
      // A teacher's own models, named with a layout's word.
      {"mon_diaporama", classic, "classic", false},
      {"Mon_DIAPORAMA", timed, "classic", true},  // its own timer, declared in its text
      {"ma_liste_questionnaire_enum", classic, "classic", false},
      {"flashcards_revision", classic, "classic", false},
      {"modele_ZR", classic, "classic", false},
      // The builder's first line declares the layout, whatever the file is called.
      {"modele_diaporama_5", builder + classic, "diaporama", true},
      {"diapo_de_lundi", builder + classic, "diaporama", true},
      {"x", "% Modele questionnaire_enum pour 12 questions\n" + classic, "questionnaire_enum", false},
      {"x", "% Modele revelation pour 3 questions\n" + timed, "revelation", false},  // the row's timer
      {"x", "% Modele classeur pour 3 questions\n" + classic, "classic", false},
      {"x", "%% Modele diaporama pour 3 questions\n" + classic, "classic", false},
      // A shipped model's own name, the first line lost (earlier copies, any count).
      {"modele_questionnaire_enum_8", classic, "questionnaire_enum", false},
      {"modele_questionnaire_7", classic, "questionnaire", false},
      {"modele_diaporama_5", classic, "diaporama", true},
      {"modele_partage", classic, "partage", false},  // a model named before it carried its count
      {"modele_diaporama_5_perso", classic, "classic", false},
      {"modele_diaporama_", classic, "classic", false},
      {"ma_modele_partage_5", classic, "classic", false},
  };
  for (const auto& c : cases) {
    const auto layout = model_layout(c.stem, c.text);
    EXPECT_EQ(layout.kind, c.kind) << c.stem << " / " << c.text.substr(0, 40);
    EXPECT_EQ(layout.timer, c.timer) << c.stem << " / " << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace vz::latex
