// The models shipped in resources/templates are the model builder's output (the build writes them:
// app/generate), and the model listing reports each one with its layout and capacity.
#include "core/latex/model_catalogue.hpp"

#include <gtest/gtest.h>

#include "core/latex/assembly.hpp"
#include "core/latex/model_layout.hpp"
#include "core/latex/substitution.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;

TEST(ShippedModels, EachFileIsTheBuildersOutput) {
  const fs::path folder = test::source_dir() / "resources" / "templates";
  const std::string base = test::read_file(folder / "modele_ZR.tex");
  std::size_t files = 0;
  for (ModelKind kind : generated_model_kinds()) {
    for (std::uint64_t n : kShippedModelSizes) {
      const std::string name = shipped_model_file_name(kind, n);
      auto text = shipped_model_text(kind, n, base);
      ASSERT_TRUE(text.has_value()) << name << ": " << text.error();
      ASSERT_TRUE(fs::exists(folder / name)) << name << " is missing: build the program to write it";
      EXPECT_EQ(test::read_file(folder / name), *text) << name << " differs from the builder's output";
      // What the listing reports: the layout the model declares, renamed or not, with its row's
      // timer, the capacity from the slots.
      const std::string stem = name.substr(0, name.size() - 4);
      for (std::string_view file : {std::string_view(stem), std::string_view("ma_copie")}) {
        const auto layout = model_layout(file, *text);
        EXPECT_EQ(layout.kind, model_kind_name(kind)) << name << " as " << file;
        EXPECT_EQ(layout.timer, layout_kind(kind).timer) << name;
      }
      EXPECT_EQ(count_question_slots(*text), n) << name;
      EXPECT_EQ(has_timer_settings(*text), kind == ModelKind::Diaporama) << name;
      EXPECT_EQ(stem.find("eval"), std::string::npos) << name;  // not an evaluation model
      ++files;
    }
  }
  // No stale generated model is left behind (a size dropped from the list).
  std::size_t present = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().native().starts_with("modele_") && e.path().filename() != "modele_ZR.tex") ++present;
  EXPECT_EQ(present, files);
}

models::QuestionSet numbered_set(std::size_t count) {
  models::QuestionSet set{"6e A", "07_12_2026", {}, std::nullopt};
  for (std::size_t k = 1; k <= count; ++k) {
    const std::string s = std::to_string(k);
    set.questions.push_back({"E" + s + ".", "R" + s + ".", "D" + s + ".", "T" + s, ""});
  }
  return set;
}

// The model a set takes, from the model the teacher chose: each generated layout's model of 5 for
// a short basket (3 questions, 2 left empty by the draw), a blank question in the middle and blank
// details; the classic model for blank details.
TEST(ModelForSet, TheLayoutsModelForThePrintedQuestions) {
  const fs::path folder = test::source_dir() / "resources" / "templates";
  const std::string base = test::read_file(folder / "modele_ZR.tex");
  for (const LayoutKind& row : layout_kinds()) {
    if (!row.generated) continue;
    const ModelKind kind = *row.generated;
    SCOPED_TRACE(row.id);
    const std::string five = *shipped_model_text(kind, 5, base);
    const std::string stem = shipped_model_file_name(kind, 5).substr(0, shipped_model_file_name(kind, 5).size() - 4);

    models::QuestionSet short_basket = numbered_set(3);
    short_basket.questions.resize(5);
    EXPECT_EQ(model_for_set(five, stem, short_basket), *shipped_model_text(kind, 3, base));
    // A copy renamed by the teacher is the same layout.
    EXPECT_EQ(model_for_set(five, "ma_copie", short_basket), *shipped_model_text(kind, 3, base));
    // The set the model was made for: the model itself.
    EXPECT_EQ(model_for_set(five, stem, numbered_set(5)), five);

    // [q1, blank, q3]: no box of question 2; question 3 keeps its number.
    models::QuestionSet gap = numbered_set(3);
    gap.questions[1] = {};
    const std::string gapped = model_for_set(five, stem, gap);
    EXPECT_EQ(highest_slot_number(gapped), 3u);
    EXPECT_EQ(gapped.find("%question2"), std::string::npos);
    EXPECT_EQ(gapped.find("%reponse2"), std::string::npos);
    EXPECT_NE(gapped.find("%reponse3"), std::string::npos);
    EXPECT_EQ(gapped.find("Question 2"), std::string::npos);
    EXPECT_EQ(gapped.find("Question~2"), std::string::npos);
    const bool numbered_titles = kind != ModelKind::QuestionnaireEnum;
    EXPECT_NE(gapped.find(numbered_titles ? "Question 3" : "Question~3"), std::string::npos);

    // Question 2 without details: no details box of its own, the others keep theirs.
    models::QuestionSet plain = numbered_set(5);
    plain.questions[1].details = "  \n";
    const std::string without = model_for_set(five, stem, plain);
    EXPECT_EQ(without.find("%details2"), std::string::npos);
    EXPECT_EQ(without.find("de la question 2 :"), std::string::npos);
    if (kind != ModelKind::Flashcards) EXPECT_NE(without.find("%details5"), std::string::npos);
  }

  // The classic model: a set without details has no solution page left.
  models::QuestionSet no_details = numbered_set(3);
  for (auto& q : no_details.questions) q.details.clear();
  const std::string classic = model_for_set(base, "modele_ZR", no_details);
  EXPECT_EQ(classic.find("boiteZRdet{"), std::string::npos);
  EXPECT_EQ(classic.find("%details"), std::string::npos);
  EXPECT_NE(classic.find("%reponse3"), std::string::npos);
  std::size_t pages = 0;
  for (auto at = classic.find("\\newpage"); at != std::string::npos; at = classic.find("\\newpage", at + 1)) ++pages;
  EXPECT_EQ(pages, 1u) << classic;  // the questions, then the answers
}

}  // namespace
}  // namespace vz::latex
