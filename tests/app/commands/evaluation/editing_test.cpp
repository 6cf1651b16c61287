// Editing the question list of a stored evaluation, the replacement candidates and the annotation.
#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/levels.hpp"
#include "tests/app/commands/evaluation/fixture.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::evaluation;
using vz::evaluation::testing::TwoClasses;

namespace {

const auto none = std::optional<std::string>{};
const std::string k6 = "6eme";

// A 6emeA draft over September with `n` questions "Q0".."Qn-1" (stored index 9: not their position).
fs::path draft(const TwoClasses& b, std::size_t n, std::string theme = "Fractions", std::string classe = "6emeA") {
  EvaluationDto ev;
  ev.id = "eval_draft";
  ev.classe = classe;
  ev.level = util::normalize_level(classe);
  ev.dateCreated = "01_10_2025";
  ev.dateMin = "01_09_2025";
  ev.dateMax = "30_09_2025";
  for (std::size_t i = 0; i < n; ++i) {
    EvalQuestionDto q;
    q.index = 9;
    q.date = "08_09_2025";
    q.theme = theme;
    q.enonce = "Q" + std::to_string(i);
    q.reponse = "r";
    ev.questions.push_back(q);
  }
  // One statement of the database is already in the evaluation.
  if (n > 0) ev.questions.back().enonce = "Enonce 6eme 08_09_2025 un";
  ev.questionCount = n;
  ev.status = "draft";
  auto path = models::evaluation_file_path(b.dir.path(), ev.level, ev.id);
  EXPECT_TRUE(models::write_evaluation(path, ev));
  return path;
}

}  // namespace

TEST(EvaluationEditing, RangesAndExchange) {
  TwoClasses b;
  auto file = draft(b, 5);
  const std::string before = util::read_regular_file(file).value();
  auto far = replace_evaluation_question(b.path(), "eval_draft", none, k6, 5, {});
  EXPECT_EQ(far.error(), "Index de question hors limites: 5, total=5");
  EXPECT_EQ(reorder_evaluation_questions(b.path(), "eval_draft", none, k6, 0, 5).error(),
            "Indices hors limites: from=0, to=5, total=5");
  EXPECT_EQ(auto_replace_evaluation_question(b.path(), "eval_draft", none, k6, 7, true).error(),
            "Index de question hors limites: 7, total=5");
  EXPECT_EQ(util::read_regular_file(file).value(), before);

  // Equal positions: written back unchanged, stored index values included.
  ASSERT_TRUE(reorder_evaluation_questions(b.path(), "eval_draft", none, k6, 2, 2));
  EXPECT_EQ(util::read_regular_file(file).value(), before);

  auto swapped = reorder_evaluation_questions(b.path(), "eval_draft", std::string("6emeA"), none, 0, 3);
  ASSERT_TRUE(swapped) << swapped.error();
  std::vector<std::string> order;
  for (std::size_t i = 0; i < 5; ++i) {
    order.push_back(swapped->questions[i].enonce);
    EXPECT_EQ(swapped->questions[i].index, i);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Q3", "Q1", "Q2", "Q0", "Enonce 6eme 08_09_2025 un"}));
  EXPECT_EQ(models::read_evaluation(file)->questions, swapped->questions);

  EvalQuestionDto mine;
  mine.enonce = "Ma question";
  mine.index = 42;
  mine.source = "manuel";
  auto replaced = replace_evaluation_question(b.path(), "eval_draft", none, none, 1, mine);
  ASSERT_TRUE(replaced) << replaced.error();
  mine.index = 1;
  EXPECT_EQ(models::read_evaluation(file)->questions[1], mine);
  EXPECT_EQ(replaced->questionCount, 5u);
}

TEST(EvaluationEditing, AutomaticReplacementModes) {
  TwoClasses b;
  auto file = draft(b, 2);
  // Same theme: the first Fractions question of the window that the evaluation lacks (the
  // 08_09 "un" statement is already there).
  auto same = auto_replace_evaluation_question(b.path(), "eval_draft", none, k6, 0, true);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->questions[0].enonce, "Enonce 6eme 10_09_2025 un");
  EXPECT_EQ(same->questions[0].index, 0u);
  EXPECT_FALSE(same->questions[0].source);
  // Another theme: the first question of another theme in loader order.
  auto other = auto_replace_evaluation_question(b.path(), "eval_draft", none, k6, 1, false);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->questions[1].enonce, "Enonce 6eme 08_09_2025 deux");
  EXPECT_EQ(other->questions[1].theme, "Geometrie");

  draft(b, 1, "Rare");
  EXPECT_EQ(auto_replace_evaluation_question(b.path(), "eval_draft", none, k6, 0, true).error(),
            "Aucune question de remplacement disponible (même thème) pour le thème 'Rare'");

  // A level without an evaluation level, and a month file that does not read in the window: left
  // out, as every view leaves it out.
  draft(b, 1, "Rare", "2GT1");
  EXPECT_EQ(get_available_replacement_questions(b.path(), "eval_draft", std::string("2GT1"), none).error(),
            "Niveau inconnu pour la classe 2GT1 : ajoutez la classe au planning ou choisissez son niveau");
  test::write_file(b.dir / "6eme/database/database_2025_09.json", "{ not json");
  draft(b, 1);
  auto broken = get_available_replacement_questions(b.path(), "eval_draft", none, k6);
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_EQ(test::read_file(b.dir / "6eme/database/database_2025_09.json"), "{ not json");
  (void)file;
}

TEST(EvaluationEditing, CandidatesAreTaggedAndAnnotated) {
  TwoClasses b;
  auto file = draft(b, 1);
  const std::string before = util::read_regular_file(file).value();
  auto list = get_available_replacement_questions(b.path(), "eval_draft", none, k6);
  ASSERT_TRUE(list) << list.error();
  // Five September sets (no quality filter here), two questions each, less the one in the evaluation.
  ASSERT_EQ(list->size(), 9u);
  EXPECT_EQ((*list)[0].enonce, "Enonce 6eme 08_09_2025 deux");
  EXPECT_EQ((*list)[1].enonce, "Enonce 6eme 10_09_2025 un");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& c = (*list)[i];
    EXPECT_EQ(c.index, i);
    EXPECT_EQ(c.source, "recent_zr");
    EXPECT_EQ(c.fromProgression, true);
    EXPECT_EQ(c.alreadyAssigned, true) << c.enonce;
    if (c.date == "15_09_2025")
      EXPECT_EQ(fs::path(c.sourcePdfPath.value_or("")).filename(), "ZR_15_09_2025_6eme.pdf");
    else
      EXPECT_FALSE(c.sourcePdfPath) << c.date;
  }
  EXPECT_EQ(util::read_regular_file(file).value(), before);
}

TEST(EvaluationEditing, AnnotationFindsStatementsAndSessionPdfs) {
  TwoClasses b;
  test::write_file(b.dir / "6eme/pdf/2025/10/ZR_05_10_25_6eme.pdf", "%PDF");
  // A date text whose parts climb out of pdf/<year>/<month> finds nothing there.
  test::write_file(b.dir / "6eme/pdf/ZR_x_.._2025_6eme.pdf", "%PDF");
  struct Case {
    std::string date, enonce;
    bool assigned;
    std::string pdf;  // file name, empty when none
  };
  const std::vector<Case> cases{
      {"05_10_25", "  Enonce 6eme 22_09_2025 un\t", true, "ZR_05_10_25_6eme.pdf"},
      {"15_09_2025", "Inconnue", false, "ZR_15_09_2025_6eme.pdf"},
      {"ZR_15_09_2025", "", false, ""},
      {"x_.._2025", "Enonce 6eme 06_10_2025 deux", true, ""},
  };
  std::vector<EvalQuestionDto> qs;
  for (const auto& c : cases) {
    EvalQuestionDto q;
    q.date = c.date;
    q.enonce = c.enonce;
    q.sourcePdfPath = "old";
    qs.push_back(q);
  }
  annotate_eval_questions(b.dir.path(), "6eme", "6eme", qs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(qs[i].alreadyAssigned, cases[i].assigned) << cases[i].date;
    EXPECT_EQ(qs[i].sourcePdfPath ? fs::path(*qs[i].sourcePdfPath).filename().string() : "", cases[i].pdf)
        << cases[i].date;
  }

  // get_evaluation shows the annotations and leaves the file as it was.
  auto file = draft(b, 2);
  const std::string before = util::read_regular_file(file).value();
  auto shown = get_evaluation(b.path(), none, none, "eval_draft");
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->questions[0].alreadyAssigned, false);
  EXPECT_EQ(shown->questions[1].alreadyAssigned, true);
  EXPECT_EQ(util::read_regular_file(file).value(), before);
}
