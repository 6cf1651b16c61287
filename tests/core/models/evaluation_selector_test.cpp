// The evaluation question selector on a fixture level folder (6eme: September, October, a broken November).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/models/evaluation_selector.hpp"
#include "core/util/civil_date.hpp"
#include "tests/support/support.hpp"

using namespace vz::models;
using vz::util::CalendarDate;

namespace {
std::filesystem::path base() { return vz::test::fixtures_dir() / "evaluation" / "questions"; }
EvaluationRequest request(std::uint64_t n, CalendarDate a, CalendarDate b) { return {n, a, b, 1.66f, 0}; }
}  // namespace

TEST(EvaluationSelector, ValidationAndDates) {
  EXPECT_EQ(validate_evaluation_request(request(1, {2025, 9, 2}, {2025, 9, 1})).error(),
            "La date de début doit être avant la date de fin");
  EXPECT_EQ(validate_evaluation_request(request(0, {2025, 9, 1}, {2025, 9, 1})).error(),
            "Le nombre de questions doit être supérieur à 0");
  auto r = request(1, {2025, 9, 1}, {2025, 9, 1});
  r.timePerQuestion = 0;
  EXPECT_EQ(validate_evaluation_request(r).error(), "Le temps par question doit être positif");
  EXPECT_EQ(question_set_date("ZR_01_10_2025"), (CalendarDate{2025, 10, 1}));
  EXPECT_FALSE(question_set_date("01_10_2025_x"));
  EXPECT_FALSE(question_set_date("31_02_2025"));
  EXPECT_FALSE(question_set_date("+_10_2025"));
  EXPECT_EQ(question_set_date("+1_10_-5"), (CalendarDate{-5, 10, 1}));
}

TEST(EvaluationSelector, WindowAndShortage) {
  vz::util::SeededRandom rng(1);
  // 15 September .. 2 October: 15, 20, 21 (its second question's details blank: a question all the
  // same), 29 September and 1 October pass; 22 September (four-part date) is dropped; 14 September
  // and 3 October lie outside.
  auto qs = draw_level_questions(base(), request(5, {2025, 9, 15}, {2025, 10, 2}), 5, rng);
  ASSERT_TRUE(qs) << qs.error();
  ASSERT_EQ(qs->size(), 5u);
  // No shuffle when no more are available than asked: date-text byte order (day first).
  EXPECT_EQ((*qs)[0].date, "15_09_2025");
  EXPECT_EQ((*qs)[1].date, "15_09_2025");
  EXPECT_EQ((*qs)[2].date, "20_09_2025");
  EXPECT_EQ((*qs)[4].date, "21_09_2025");
  auto all = draw_level_questions(base(), request(6, {2025, 9, 15}, {2025, 10, 2}), 12, rng);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 10u);
  EXPECT_EQ(all->back().date, "ZR_01_10_2025");
  EXPECT_EQ((*all)[5].enonce, "E212");
  EXPECT_EQ((*all)[5].details, "   ");  // kept as written; a blank details text is no reason to drop a question
  for (std::size_t i = 0; i < qs->size(); ++i) EXPECT_EQ((*qs)[i].index, i);
  EXPECT_EQ((*qs)[0].details, "d");

  QuestionSelector sel(base());
  auto res = sel.select_questions(request(6, {2025, 9, 15}, {2025, 10, 2}), rng);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->available, 5u);
  EXPECT_TRUE(res->shortage);
  EXPECT_EQ(res->warning, "Seulement 5 questions disponibles sur 6 demandées");
  auto same_day = sel.select_questions(request(3, {2025, 9, 20}, {2025, 9, 20}), rng);
  ASSERT_TRUE(same_day);
  ASSERT_EQ(same_day->sets.size(), 1u);
  EXPECT_EQ(same_day->sets[0].date, "20_09_2025");
}

// Which questions a test may draw: a statement is enough; the answer, the details and the theme are
// taken when there are some. A set gives its first two such questions.
TEST(EvaluationSelector, AQuestionWithAStatementCanBeDrawn) {
  auto q = [](std::string enonce, std::string reponse, std::string details, std::string theme) {
    SingleQuestion s;
    s.enonce = std::move(enonce);
    s.reponse = std::move(reponse);
    s.details = std::move(details);
    s.theme = std::move(theme);
    return s;
  };
  struct Case {
    const char* how;
    std::vector<SingleQuestion> questions;
    std::vector<std::string> drawn;
  };
  const std::vector<Case> cases = {
      {"written by hand, details left empty", {q("a", "1", "", ""), q("b", "2", "", ""), q("c", "3", "", "")}, {"a", "b"}},
      {"written by hand, details filled", {q("a", "1", "d", ""), q("b", "2", "d", "")}, {"a", "b"}},
      {"made from a template", {q("a", "1", "d", "T"), q("b", "2", "d", "T")}, {"a", "b"}},
      {"one question", {q("a", "", "", "")}, {"a"}},
      {"a blank statement", {q(" \t", "1", "d", "T"), q("b", "2", "", "")}, {"b"}},
      {"nothing written", {q("", "", "", ""), q("", "", "", "")}, {}},
  };
  std::vector<QuestionSet> sets;
  std::size_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    QuestionSet set{"6A", "01_10_2025", c.questions, std::nullopt};
    std::vector<std::string> drawn;
    for (const auto& e : questions_from_set(set, 0)) drawn.push_back(e.enonce);
    EXPECT_EQ(drawn, c.drawn);
    for (auto& s : set.questions)  // one statement per case
      if (std::find(c.drawn.begin(), c.drawn.end(), s.enonce) != c.drawn.end()) s.enonce += c.how;
    sets.push_back(set);
    total += c.drawn.size();
  }
  const auto offer = window_offer(sets);
  EXPECT_EQ(offer.sets, cases.size());
  EXPECT_EQ(offer.questions, total);
  EXPECT_EQ(offer.questions, test_questions(sets).size());
  EXPECT_EQ(offer.without_statement, 3u);
  EXPECT_EQ(class_test_shortfall(offer, total, total), std::nullopt);
  EXPECT_EQ(class_test_shortfall(offer, 30, total).value(),
            "Seulement 8 questions disponibles sur 30 demandées : une évaluation prend au plus les deux premières "
            "questions de chaque série, et la période compte 6 séries de la classe (3 de ces questions sans énoncé ne "
            "comptent pas). Élargissez la plage de dates pour en avoir davantage.");
  EXPECT_EQ(class_test_shortfall(window_offer({}), 5, 0).value(),
            "Aucune série de la classe sur cette période : élargissez la plage de dates ou générez (ou écrivez) "
            "d'abord des séries pour ces dates.");
}

TEST(EvaluationSelector, RandomDrawIsReproducibleWithAnInjectedSourceAndNeverRepeats) {
  auto r = request(2, {2025, 9, 1}, {2025, 10, 31});
  vz::util::SeededRandom a(42), b(42);
  auto x = draw_level_questions(base(), r, 4, a);
  auto y = draw_level_questions(base(), r, 4, b);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(*x, *y);
  std::set<std::string> statements;
  for (const auto& q : *x) statements.insert(q.enonce);
  EXPECT_EQ(statements.size(), 4u);
  // Over many seeds every complete set of the window shows up.
  std::set<std::string> seen;
  for (std::uint64_t s = 0; s < 200; ++s) {
    vz::util::SeededRandom rng(s);
    auto drawn = draw_level_questions(base(), r, 4, rng);
    ASSERT_TRUE(drawn);
    for (const auto& q : *drawn) seen.insert(q.date);
  }
  EXPECT_EQ(seen.size(), 8u) << ::testing::PrintToString(seen);  // 10, 14, 15, 20, 21, 29 September, 1 and 3 October
}

// A month file that does not read is left out of a draw, as every view leaves it out: the other
// months still give their series.
TEST(EvaluationSelector, BrokenMonthIsLeftOutOfTheDraw) {
  vz::util::SeededRandom rng(1);
  auto r = draw_level_questions(base(), request(2, {2025, 10, 1}, {2025, 11, 30}), 4, rng);
  ASSERT_TRUE(r) << r.error();
  std::set<std::string> statements;
  for (const auto& q : *r) statements.insert(q.enonce);
  EXPECT_EQ(statements, (std::set<std::string>{"E11", "E12", "E31", "E32"}));
}
