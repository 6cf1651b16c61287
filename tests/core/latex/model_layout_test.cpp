// A model's layout comes from its file name ("mon_diaporama.tex" is a diaporama), unless the model
// declares its own by the builder's first line, which holds whatever the file is called.
#include "core/latex/model_layout.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"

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
      // A teacher's own models: the first layout word their name holds.
      {"mon_diaporama", classic, "diaporama", true},
      {"Mon_DIAPORAMA", timed, "diaporama", true},
      {"revelation_4e", classic, "revelation", false},
      {"ma_liste_questionnaire_enum", classic, "questionnaire_enum", false},
      {"questionnaire_5e", classic, "questionnaire", false},
      {"flashcards_revision", classic, "flashcards", false},
      {"partage_diaporama", classic, "diaporama", true},  // "diaporama" is looked for before "partage"
      {"modele_ZR", classic, "classic", false},
      {"devoir", timed, "classic", true},  // a classic model's own timer, declared in its text
      // The builder's first line declares the layout, whatever the file is called.
      {"modele_diaporama_5", builder + classic, "diaporama", true},
      {"diapo_de_lundi", builder + classic, "diaporama", true},
      {"flashcards_copie", builder + classic, "diaporama", true},
      {"x", "% Modele questionnaire_enum pour 12 questions\n" + classic, "questionnaire_enum", false},
      {"x", "% Modele revelation pour 3 questions\n" + timed, "revelation", false},  // the row's timer
      {"x", "% Modele classeur pour 3 questions\n" + classic, "classic", false},
      {"x", "%% Modele diaporama pour 3 questions\n" + classic, "classic", false},
      // A shipped model's name, the first line lost (earlier copies, any count).
      {"modele_questionnaire_enum_8", classic, "questionnaire_enum", false},
      {"modele_questionnaire_7", classic, "questionnaire", false},
      {"modele_diaporama_5", classic, "diaporama", true},
      {"modele_partage", classic, "partage", false},
  };
  for (const auto& c : cases) {
    const auto layout = model_layout(c.stem, c.text);
    EXPECT_EQ(layout.kind, c.kind) << c.stem << " / " << c.text.substr(0, 40);
    EXPECT_EQ(layout.timer, c.timer) << c.stem << " / " << c.text.substr(0, 40);
  }
}

// The layout a file name gives comes from the rows: each generated row's id, anywhere in the name
// and in any case, gives that row; a name with none is classic.
TEST(ModelLayout, FileNameGivesTheRowItsIdNames) {
  auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  for (const LayoutKind& row : layout_kinds()) {
    const std::string id(row.id);
    const std::string_view kind = row.generated ? row.id : "classic";
    for (const std::string& name : {id, id + ".tex", "mon_" + id + ".tex", upper(id) + "_4e.tex", "modele_" + id + "_8"})
      EXPECT_EQ(model_kind_from_file_name(name), kind) << name;
  }
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"mon_diaporama.tex", "diaporama"},
      {"revelation_4e.tex", "revelation"},
      {"Mon_DIAPORAMA", "diaporama"},
      {"ma_liste_questionnaire_enum", "questionnaire_enum"},  // not the "questionnaire" it holds
      {"questionnaire_enum_5e.tex", "questionnaire_enum"},
      {"questionnaire_5e", "questionnaire"},
      {"flashcards_revision", "flashcards"},
      {"partage_diaporama", "diaporama"},
      // Two layouts' words: the kind such a name has always had.
      {"questionnaire_partage", "questionnaire"},
      {"flashcards_partage", "flashcards"},
      {"diaporama_questionnaire_enum", "questionnaire_enum"},
      {"revelation_diaporama", "revelation"},
      {"modele_partage", "partage"},
      {"modele_ZR.tex", "classic"},
      {"devoir", "classic"},
      {"diapo_de_lundi", "classic"},
      {"", "classic"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_kind_from_file_name(c.name), c.kind) << c.name;
  // Every word of that order is a layout row's id.
  for (std::string_view id : kNamePrecedence) {
    bool found = false;
    for (const LayoutKind& row : layout_kinds()) found = found || (row.generated && row.id == id);
    EXPECT_TRUE(found) << id;
  }
}

}  // namespace
}  // namespace vz::latex
