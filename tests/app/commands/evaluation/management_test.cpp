// The evaluation management commands through their operations, on the fixture base folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/commands/evaluation/evaluation.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/time.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::evaluation;

namespace {

// Gives each test its own copy of the fixture folder, so deleting or rewriting evaluations cannot
// disturb another test or the fixtures themselves. The operations take the base as a string, hence
// path beside dir.
struct Base {
  test::TempDir dir;
  std::string path;
  Base() {
    fs::copy(test::fixtures_dir() / "evaluation", dir.path(), fs::copy_options::recursive);
    path = dir.path().string();
  }
};

// Both evaluations lie in the 6eme folder. This one holds two questions and the next one a single
// question, which the result counts below depend on.
const std::string kA = "eval_10_10_2025_6emeA_101500";
const std::string kB = "eval_12_10_2025_6emeB_090000";
// Stands for a level or class the caller does not give. With neither, the operations have to
// search the level folders.
const auto none = std::optional<std::string>{};

}  // namespace

TEST(EvaluationCommands, GetFindsByClassLevelOrScan) {
  Base b;
  auto byScan = get_evaluation(b.path, none, none, kA);
  ASSERT_TRUE(byScan) << byScan.error();
  EXPECT_EQ(byScan->classe, "6emeA");
  // The class only serves to choose the level folder. 6emeZ leads to 6eme like 6emeA does, so the
  // evaluation is found although it belongs to another class.
  EXPECT_TRUE(get_evaluation(b.path, none, std::string("6emeZ"), kA));
  // A class of another level: not found in that class's folders; found in the folder the list named
  // (a class whose level changed in the planning keeps its earlier tests there).
  auto wrong = get_evaluation(b.path, none, std::string("5emeA"), kA);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Évaluation non trouvée: " + kA);
  EXPECT_TRUE(get_evaluation(b.path, std::string("6eme"), std::string("5emeA"), kA));
  EXPECT_EQ(get_evaluation("", none, none, kA).error(), "Chemin vide");
  EXPECT_EQ(get_evaluation(b.path + "/../x", none, none, kA).error(),
            "Chemin invalide : traversée de répertoire interdite");
  // The class takes part in choosing a folder, so it gets the same traversal check as the base
  // path.
  EXPECT_EQ(get_evaluation(b.path, none, std::string("../../etc"), kA).error(),
            "Chemin invalide : traversée de répertoire interdite");
}

TEST(EvaluationCommands, DeleteRemovesOnlyTheEvaluationFile) {
  Base b;
  auto pdf = b.dir.path() / "6eme/evaluations/pdf" / (kB + ".pdf");
  // The PDF is put in place before the deletion, so that its survival afterwards means something.
  fs::create_directories(pdf.parent_path());
  std::ofstream(pdf) << "%PDF";
  ASSERT_TRUE(delete_evaluation(b.path, none, std::string("6emeB"), kB));
  EXPECT_FALSE(fs::exists(b.dir.path() / "6eme/evaluations" / (kB + ".json")));
  EXPECT_TRUE(fs::exists(pdf));
  // Deleting twice is an error, not a silent success: the second call finds no evaluation left.
  auto again = delete_evaluation(b.path, none, none, kB);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Évaluation non trouvée: " + kB);
}

TEST(EvaluationCommands, DuplicateMakesDraftCopiesThatNeverOverwrite) {
  Base b;
  // Freezes time so that both copies are made within the same second. An id built from the time
  // alone would then be the same twice, and the second copy would replace the first. The guard is
  // declared after the clock, so it is destroyed before the clock it refers to.
  util::FixedClock clock(util::SystemTime(std::chrono::seconds(1760000000)));
  util::ScopedClock use(clock);
  auto first = duplicate_evaluation(b.path, kA, std::string("6emeA"), none, "5emeC");
  auto second = duplicate_evaluation(b.path, kA, none, none, "5emeC");  // same second
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_TRUE(first->id.starts_with("EVAL_")) << first->id;
  EXPECT_EQ(first->level, "5eme");
  EXPECT_EQ(first->questionCount, 2u);
  EXPECT_NE(first->id, second->id);
  // Checks the first seven characters of the JSON text, which fixes "id" as its first key.
  EXPECT_EQ(to_json(*first).dump().substr(0, 7), R"({"id":")");
  auto copy = get_evaluation(b.path, none, std::string("5emeC"), first->id);
  ASSERT_TRUE(copy) << copy.error();
  // The questions are carried over but the results are not: a copy starts again as a draft.
  EXPECT_FALSE(copy->results);
  EXPECT_EQ(copy->status, "draft");
  EXPECT_EQ(copy->classe, "5emeC");
  EXPECT_EQ(copy->questions.size(), 2u);
  // Reading the second copy back as well shows that each has its own file.
  EXPECT_TRUE(get_evaluation(b.path, none, std::string("5emeC"), second->id));
  // A class that begins with no level name is its own folder; one that leads outside is refused.
  auto own = duplicate_evaluation(b.path, kA, none, none, "Club maths");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->level, "Club maths");
  EXPECT_TRUE(fs::exists(b.dir.path() / "Club maths/evaluations"));
  // Covers a climbing path, an absolute path, a plain separator and a bare "..". The class may
  // become a folder name, so it has to be a single ordinary component.
  for (std::string bad : {"../../escape", "/tmp/escape", "a/b", ".."}) {
    auto r = duplicate_evaluation(b.path, kA, none, none, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Chemin invalide : traversée de répertoire interdite");
  }
  EXPECT_FALSE(fs::exists(b.dir.path().parent_path() / "escape"));
}

TEST(EvaluationCommands, SaveResultsChecksTheCountAndKeepsTheFileOnMismatch) {
  Base b;
  auto file = b.dir.path() / "6eme/evaluations" / (kA + ".json");
  // Keeps the raw text of the file, so that the comparison after the refused save notices any
  // rewriting, not just changed results.
  const std::string before = util::read_regular_file(file).value();
  std::vector<EvalQuestionResultDto> one{{0, 1, 2, 3}};
  auto bad = save_evaluation_results(b.path, none, none, kA, 20, one);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Nombre de résultats (1) ne correspond pas au nombre de questions (2)");
  EXPECT_EQ(util::read_regular_file(file).value(), before);

  // Only the number of entries is checked against the questions. The second entry says index 7 in
  // a test of two questions, and it is still accepted and stored as given.
  std::vector<EvalQuestionResultDto> two{{0, 10, 5, 5}, {7, 1, 1, 18}};
  auto ok = save_evaluation_results(b.path, std::string("6eme"), none, kA, 20, two);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, "results_entered");
  // Reads the evaluation again from disk, since the value returned by the save would not prove
  // that it was written.
  auto stored = get_evaluation(b.path, none, none, kA);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->results);
  EXPECT_EQ(stored->results->participants, 20u);
  EXPECT_EQ(stored->results->perQuestion, two);

  // A draft gets its first results.
  auto draft = save_evaluation_results(b.path, none, std::string("6emeB"), kB, 25, {{0, 20, 3, 2}});
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(get_evaluation(b.path, none, none, kB)->status, "results_entered");
}

TEST(EvaluationCommands, PdfPathLooksUnderTheLevelThenEveryLevel) {
  Base b;
  auto pdf = b.dir.path() / "5eme/evaluations/pdf/evalwithspace.pdf";
  fs::create_directories(pdf.parent_path());
  std::ofstream(pdf) << "%PDF";
  // The id loses its spaces to become the file stem evalwithspace. The caller names 6eme but the
  // PDF lies under 5eme, so the search has to go on past the given level.
  auto found = get_evaluation_pdf_path(b.path, std::string("6eme"), "eval with space");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  // The answer is a resolved path. The expected side goes through canonical too, otherwise a
  // temporary folder reached through a symbolic link would make equal files compare as different.
  EXPECT_EQ(fs::path(**found), fs::canonical(b.dir.path()) / "5eme/evaluations/pdf/evalwithspace.pdf");
  auto missing = get_evaluation_pdf_path(b.path, none, kA);
  // The result has two layers: the outer one tells whether the request was valid, the inner one
  // whether a PDF exists. A sheet that is not there is a valid answer with an empty inner value.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // None of these ids has a letter or digit to name a file with, so they are refused instead of
  // being searched for.
  for (std::string id : {"", " ", "-./"}) EXPECT_EQ(get_evaluation_pdf_path(b.path, none, id).error(), "eval_id invalide");
  EXPECT_FALSE(get_evaluation_pdf_path(b.path, std::string("../5eme"), "evalwithspace"));
}

TEST(EvaluationCommands, ListIsNewestFirst) {
  Base b;
  auto all = list_evaluations(b.path, none, none);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  // Of the two 6eme tests, the one of 12 October comes before the one of 10 October.
  EXPECT_EQ((*all)[0].id, kB);
  auto sixth = list_evaluations(b.path, std::string("6eme"), none);
  ASSERT_TRUE(sixth);
  // The level filter keeps the two 6eme evaluations and leaves out the third.
  EXPECT_EQ(sixth->size(), 2u);
}
