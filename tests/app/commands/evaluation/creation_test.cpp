// Creating evaluations and previewing their questions, on the databases of two classes.
#include <gtest/gtest.h>

#include <set>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/time.hpp"
#include "tests/app/commands/evaluation/fixture.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::evaluation;
using vz::evaluation::testing::TwoClasses;

namespace {

// A valid request on the fixture: the window from 1 September to 31 October covers all its sets.
// fallbackLevel and timePerQuestion stay unset, so tests that need them set them on the result.
CreationRequest request(const TwoClasses& b, std::string classe, std::uint64_t n, bool progression = false) {
  CreationRequest r;
  r.generatedBase = b.path();
  r.questionsBase = b.path();
  r.classe = std::move(classe);
  r.dateMin = "01_09_2025";
  r.dateMax = "31_10_2025";
  r.questionCount = n;
  r.useProgression = progression;
  return r;
}

std::vector<std::string> statements(const std::vector<EvalQuestionDto>& qs) {
  std::vector<std::string> out;
  for (const auto& q : qs) out.push_back(q.enonce);
  return out;
}

// Counts the direct entries of the folder, subfolders included but not entered. A missing folder
// counts as 0, because the error_code overload then gives the end iterator.
std::size_t files_in(const fs::path& dir) {
  std::error_code ec;
  return std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator());
}

}  // namespace

TEST(EvaluationCreation, BadRequestsWriteNothing) {
  TwoClasses b;
  util::SeededRandom rng(1);
  struct Case {
    std::function<void(CreationRequest&)> change;
    std::string error;
  };
  // Each case spoils one field of an otherwise valid request, so the expected message can only
  // come from that field. For instance dateMin 01_11_2025 falls one day after the unchanged
  // dateMax 31_10_2025.
  const std::vector<Case> cases{
      {[](auto& r) { r.questionCount = 0; }, "Le nombre de questions doit être supérieur à 0"},
      {[](auto& r) { r.dateMin = "01_11_2025"; }, "La date de début doit être avant la date de fin"},
      {[](auto& r) { r.dateMax = "2025-10-31"; },
       "Date invalide '2025-10-31' : format attendu DD_MM_YYYY (ex: 15_09_2025)"},
      {[](auto& r) { r.classe = "2GT1"; }, "Niveau inconnu pour la classe 2GT1 : ajoutez la classe au planning ou choisissez son niveau"},
      {[](auto& r) { r.timePerQuestion = 0.0f; }, "Le temps par question doit être positif"},
      {[](auto& r) { r.generatedBase = ""; }, "Chemin vide"},
      {[](auto& r) { r.questionsBase += "/../x"; }, "Chemin invalide : traversée de répertoire interdite"},
      {[](auto& r) { r.fallbackLevel = "../../elsewhere"; }, "Chemin invalide : traversée de répertoire interdite"},
  };
  for (const auto& c : cases) {
    auto r = request(b, "6emeA", 4, true);
    c.change(r);
    auto created = create_evaluation(r, rng);
    ASSERT_FALSE(created) << c.error;
    EXPECT_EQ(created.error(), c.error);
    // Preview has to refuse with the same message as creation; this is compared only for the cases
    // that leave both optional fields unset.
    if (!r.fallbackLevel && !r.timePerQuestion) {
      auto previewed = preview_evaluation_questions(r, rng);
      ASSERT_FALSE(previewed) << c.error;
      EXPECT_EQ(previewed.error(), c.error);
    }
  }
  // The four files are the fixture's own earlier evaluations, eval_old1 to eval_old4: they all lie
  // under 6eme, the one of 6emeC too.
  EXPECT_EQ(files_in(b.dir / "6eme/evaluations"), 4u);
}

TEST(EvaluationCreation, DraftsAreStoredAndNeverOverwriteEachOther) {
  TwoClasses b;
  util::SeededRandom rng(3);
  // The clock stands still while use is in scope, so both creations see the same time and their
  // ids must differ by something else.
  util::FixedClock clock(util::SystemTime(std::chrono::seconds(1760000000)));
  util::ScopedClock use(clock);
  auto first = create_evaluation(request(b, "6eme", 2), rng);
  auto second = create_evaluation(request(b, "6eme", 2), rng);  // the same second
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->questionCount, 2u);
  // The request sets no time per question, so this is the default.
  EXPECT_EQ(first->timePerQuestion, 1.66f);
  EXPECT_EQ(first->level, "6eme");
  EXPECT_FALSE(first->results);
  for (const auto& ev : {*first, *second}) {
    auto stored = models::read_evaluation(models::evaluation_file_path(b.dir.path(), "6eme", ev.id));
    ASSERT_TRUE(stored) << stored.error();
    // The whole stored evaluation is compared, so a field lost in writing or reading shows up
    // here.
    EXPECT_EQ(*stored, ev);
  }
  const auto text = util::read_regular_file(models::evaluation_file_path(b.dir.path(), "6eme", first->id)).value();
  // 1.66 has no exact float value: widened to double it would print as 1.6599999666..., so the
  // file text is checked and not just the number. The comma in the pattern makes sure that no
  // digit follows.
  EXPECT_NE(text.find("\"timePerQuestion\": 1.66,"), std::string::npos);

  // A window without sets is refused, and nothing is stored.
  auto r = request(b, "6emeB", 3);
  // Both bounds on one day of 2024, long before the first set of the fixture.
  r.dateMin = r.dateMax = "01_01_2024";
  // Counted after the two drafts above, so only the refused request can change the number.
  const auto before = files_in(b.dir / "6eme/evaluations");
  auto empty = create_evaluation(r, rng);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Aucune série de la classe sur cette période : élargissez la plage de dates ou générez (ou "
                           "écrivez) d'abord des séries pour ces dates.");
  EXPECT_EQ(files_in(b.dir / "6eme/evaluations"), before);
}

TEST(EvaluationCreation, ProgressionHalvesAndTopUp) {
  TwoClasses b;
  util::SeededRandom rng(5);
  // N = 1: no place for the weak review.
  auto one = create_evaluation(request(b, "6emeA", 1, true), rng);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->questions.size(), 1u);
  // Database statements begin with "Enonce"; those of the earlier evaluations, such as "Faible",
  // do not, so the prefix tells where the question came from.
  EXPECT_TRUE(one->questions[0].enonce.starts_with("Enonce 6eme"));

  // N = 7 without history: seven sets (10/09's second question has no details: a question all the
  // same), so no shuffle; the top-up follows the random part.
  auto fresh = create_evaluation(request(b, "6eme", 7, true), rng);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(statements(fresh->questions),
            (std::vector<std::string>{"Enonce 6eme 06_10_2025 un", "Enonce 6eme 06_10_2025 deux",
                                      "Enonce 6eme 08_09_2025 un", "Enonce 6eme 08_09_2025 deux",
                                      "Enonce 6eme 10_09_2025 un", "Enonce 6eme 10_09_2025 deux",
                                      "Enonce 6eme 13_10_2025 un"}));

  // The weak review: one copy per statement, the lowest rate kept; empty sittings and other
  // classes give nothing.
  auto weak = weak_review_questions(b.dir.path(), {"6eme"}, "6emeA", 10);
  EXPECT_EQ(statements(weak), (std::vector<std::string>{"Faible", "Moyen", "Fort"}));
  // The copy of Faible at 0.5 has the theme "Copie", so "Ancien" shows that the one at 0.2 was
  // kept.
  EXPECT_EQ(weak[0].theme, "Ancien");
  EXPECT_TRUE(weak_review_questions(b.dir.path(), {"6eme"}, "6emeA", 0).empty());
  // A level that would climb out of the base folder yields an empty list.
  EXPECT_TRUE(weak_review_questions(b.dir.path(), {".."}, "6emeA", 3).empty());
}

TEST(EvaluationCreation, PreviewTagsCountsAndAnnotates) {
  TwoClasses b;
  util::SeededRandom rng(7);
  // Two weak-review questions for seven places: 4 random, 2 weak, 1 top-up.
  fs::remove(models::evaluation_file_path(b.dir.path(), "6eme", "eval_old2"));
  auto p = preview_evaluation_questions(request(b, "6emeA", 7, true), rng);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->sources, (PreviewQuestionsSources{4, 2, 1}));
  const std::vector<std::string> tags{"recent_zr", "recent_zr", "recent_zr", "recent_zr", "weak_review", "weak_review", "fallback"};
  ASSERT_EQ(p->questions.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& q = p->questions[i];
    EXPECT_EQ(q.index, i);
    EXPECT_EQ(q.source, tags[i]);
    // The first six places are the random and the weak-review questions; only the top-up is not
    // counted as progression.
    EXPECT_EQ(q.fromProgression, i < 6);
    // The weak statements exist only in earlier evaluations, not in the monthly databases, so they
    // alone are not marked as assigned.
    EXPECT_EQ(q.alreadyAssigned, tags[i] != "weak_review") << q.enonce;
  }
  EXPECT_EQ(p->questions[6].enonce, "Enonce 6eme 13_10_2025 un");
  EXPECT_FALSE(p->warning);
  EXPECT_EQ(to_json(*p).dump().substr(0, 14), R"({"questions":[)");
  // Four evaluations from the fixture less the one removed above: the preview has stored nothing.
  EXPECT_EQ(files_in(b.dir / "6eme/evaluations"), 3u);

  auto plain = preview_evaluation_questions(request(b, "5emeB", 3), rng);
  ASSERT_TRUE(plain) << plain.error();
  // Without progression every question counts in the first of the three numbers.
  EXPECT_EQ(plain->sources, (PreviewQuestionsSources{3, 0, 0}));
}

TEST(EvaluationCreation, TopUpNeverRepeatsAQuestion) {
  // More complete sets than asked for: both draws are shuffled independently.
  TwoClasses b;
  // A repeat would depend on the draw, so many seeds are tried. Creation and preview share one
  // generator, so the preview continues from the state that creation left.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    util::SeededRandom rng(seed);
    for (auto n : {4u, 5u}) {
      auto created = create_evaluation(request(b, "6eme", n, true), rng);
      ASSERT_TRUE(created) << created.error();
      auto previewed = preview_evaluation_questions(request(b, "6eme", n, true), rng);
      ASSERT_TRUE(previewed) << previewed.error();
      for (const auto* qs : {&created->questions, &previewed->questions}) {
        auto s = statements(*qs);
        // A set drops duplicates, so equal sizes mean that each statement occurs once.
        EXPECT_EQ(std::set<std::string>(s.begin(), s.end()).size(), s.size()) << "seed " << seed;
      }
    }
  }
}
