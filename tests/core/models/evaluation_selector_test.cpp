// The evaluation question selector on a fixture level folder (6eme: September, October, a broken November).
#include <gtest/gtest.h>

#include <set>

#include "core/models/evaluation_selector.hpp"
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

TEST(EvaluationSelector, WindowQualityAndShortage) {
  vz::util::SeededRandom rng(1);
  // 15 September .. 2 October: 15, 20, 29 September and 1 October pass; 21 September (blank details)
  // and 22 September (four-part date) are dropped; 14 September and 3 October lie outside.
  auto qs = draw_level_questions(base(), request(5, {2025, 9, 15}, {2025, 10, 2}), 5, rng);
  ASSERT_TRUE(qs) << qs.error();
  ASSERT_EQ(qs->size(), 5u);
  // No shuffle when fewer are available: date-text byte order (day first).
  EXPECT_EQ((*qs)[0].date, "15_09_2025");
  EXPECT_EQ((*qs)[1].date, "15_09_2025");
  EXPECT_EQ((*qs)[2].date, "20_09_2025");
  EXPECT_EQ((*qs)[4].date, "29_09_2025");
  auto all = draw_level_questions(base(), request(5, {2025, 9, 15}, {2025, 10, 2}), 10, rng);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 8u);
  EXPECT_EQ(all->back().date, "ZR_01_10_2025");
  for (std::size_t i = 0; i < qs->size(); ++i) EXPECT_EQ((*qs)[i].index, i);
  EXPECT_EQ((*qs)[0].details, "d");

  QuestionSelector sel(base());
  auto res = sel.select_questions(request(5, {2025, 9, 15}, {2025, 10, 2}), rng);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->available, 4u);
  EXPECT_TRUE(res->shortage);
  EXPECT_EQ(res->warning, "Seulement 4 questions disponibles sur 5 demandées");
  auto same_day = sel.select_questions(request(3, {2025, 9, 20}, {2025, 9, 20}), rng);
  ASSERT_TRUE(same_day);
  ASSERT_EQ(same_day->sets.size(), 1u);
  EXPECT_EQ(same_day->sets[0].date, "20_09_2025");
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
  EXPECT_EQ(seen.size(), 7u) << ::testing::PrintToString(seen);  // 10, 14, 15, 20, 29 September, 1 and 3 October
}

TEST(EvaluationSelector, BrokenMonthFailsTheDraw) {
  vz::util::SeededRandom rng(1);
  auto r = draw_level_questions(base(), request(2, {2025, 10, 1}, {2025, 11, 30}), 4, rng);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Erreur de sélection: Erreur de chargement des questions");
}
