// Evaluation records and their store: round trips, refused forms, path refusals, same-second creation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/models/evaluation.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/time.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using namespace vz::models;

namespace {

// Copies the whole fixture tree into the test's own folder and returns that folder as the base.
// Tests that rewrite or add records work on the copy, so the shared fixtures keep their content.
fs::path copy_fixture(const vz::test::TempDir& dir) {
  fs::copy(vz::test::fixtures_dir() / "evaluation", dir.path(), fs::copy_options::recursive);
  return dir.path();
}

// A failed read makes `value()` throw, which fails the test on the spot instead of comparing an
// empty text.
std::string slurp(const fs::path& p) { return vz::util::read_regular_file(p).value(); }

}  // namespace

TEST(EvaluationRecord, AlternativeKeysAndPositionalFormsReadAndWriteBackUnderMainKeys) {
  vz::test::TempDir dir;
  auto base = copy_fixture(dir);
  auto path = base / "6eme/evaluations/eval_10_10_2025_6emeA_101500.json";
  auto ev = read_evaluation(path);
  ASSERT_TRUE(ev) << ev.error();
  EXPECT_EQ(ev->dateCreated, "10_10_2025");
  EXPECT_EQ(ev->questionCount, 2u);
  // 1.66 has no exact float form, so the comparison allows the few last-place steps of
  // EXPECT_FLOAT_EQ.
  EXPECT_FLOAT_EQ(ev->timePerQuestion, 1.66f);
  ASSERT_EQ(ev->questions.size(), 2u);
  EXPECT_EQ(ev->questions[0].details, "Denominateur commun");
  EXPECT_EQ(ev->questions[1].reponse, "9");
  // A question without details reads as one with no value; it is no reason to refuse the record.
  EXPECT_FALSE(ev->questions[1].details);
  ASSERT_TRUE(ev->results);
  EXPECT_EQ(ev->results->perQuestion[1], (EvalQuestionResultDto{1, 10, 5, 10}));

  // Written over the file just read, so the text checks below see the writer's output and not the
  // fixture's.
  ASSERT_TRUE(write_evaluation(path, *ev));
  std::string text = slurp(path);
  EXPECT_EQ(text.find("date_created"), std::string::npos);
  EXPECT_EQ(text.find("per_question"), std::string::npos);
  EXPECT_EQ(text.find("prompt"), std::string::npos);
  // The float is written in its short form. Widened to a double first, it would print as
  // 1.65999996...
  EXPECT_NE(text.find("\"timePerQuestion\": 1.66,"), std::string::npos);
  // `id` comes first, indented by two spaces, and the text ends without a newline.
  EXPECT_EQ(text.substr(0, 11), "{\n  \"id\": \"");
  EXPECT_NE(text.back(), '\n');
  auto again = read_evaluation(path);
  ASSERT_TRUE(again);
  // Comparing whole records shows that the change of key names loses no field.
  EXPECT_EQ(*again, *ev);

  // null results: read as none, written without the key.
  auto draft = read_evaluation(base / "6eme/evaluations/eval_12_10_2025_6emeB_090000.json");
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_FALSE(draft->results);
  EXPECT_EQ(evaluation_file_text(*draft).find("results"), std::string::npos);
  // `to_json` dumped without an indent gives the compact form: no space after a colon, and a whole
  // float still written as 2.0. Absent results leave no key here either.
  std::string command = to_json(*draft).dump();
  EXPECT_NE(command.find("\"questionCount\":1,\"timePerQuestion\":2.0,"), std::string::npos) << command;
  EXPECT_EQ(command.find("results"), std::string::npos);
}

TEST(EvaluationRecord, RefusedForms) {
  // Left without its closing brace, so that a case can add one more key, or close the object and
  // put text after it.
  const std::string full =
      R"({"id":"a","classe":"c","level":"l","dateCreated":"d","dateMin":"d","dateMax":"d","questionCount":0,)"
      R"("timePerQuestion":1,"questions":[],"status":"draft")";
  struct Case {
    std::string text;
    std::string expected;  // part of the error
  };
  // `date_min` counts as `dateMin`, so giving both is a duplicate, and a second null `results` is
  // one too. Keys are case-sensitive: `ID` does not fill `id`. For the count, 2.0 is a wrong type
  // but -1 a wrong value. The positional form has 10 of its 11 elements. In the last case the
  // repeated `questions` key is reported before its too short question is.
  const Case cases[] = {
      {full + R"(,"date_min":"x"})", "duplicate field `dateMin`"},
      {full + R"(,"results":null,"results":null})", "duplicate field `results`"},
      {R"({})", "missing field `id`"},
      {R"({"ID":"a"})", "missing field `id`"},
      {R"({"classe":"c"})", "missing field `id`"},
      {R"({"id":"a","classe":"c","level":"l","dateCreated":"d","dateMin":"d","dateMax":"d","questionCount":0,)"
       R"("timePerQuestion":1,"questions":[]})",
       "missing field `status`"},
      {R"({"id":"a","classe":"c","level":"l","dateCreated":"d","dateMin":"d","dateMax":"d","questionCount":2.0})",
       "invalid type"},
      {R"({"id":"a","classe":"c","level":"l","dateCreated":"d","dateMin":"d","dateMax":"d","questionCount":-1})",
       "invalid value"},
      {R"(["a","c","l","d","d","d",0,1,[],null])", "struct EvaluationDto with 11 elements"},
      {R"("text")", "struct EvaluationDto"},
      {full + "} x", "trailing"},
      {"", "EOF"},
      {full + R"(,"questions":[[0,"d","t","e"]]})", "duplicate field `questions`"},
  };
  for (const auto& c : cases) {
    auto r = read_evaluation_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.text << " -> " << r.error();
  }
  // Here `questions` appears once, so the error comes from the question itself: 4 elements where
  // the positional form needs 10.
  auto q = read_evaluation_text(
      R"({"id":"a","classe":"c","level":"l","dateCreated":"d","dateMin":"d","dateMax":"d","questionCount":0,)"
      R"("timePerQuestion":1,"questions":[[0,"d","t","e"]],"status":"draft"})");
  ASSERT_FALSE(q);
  EXPECT_NE(q.error().find("struct EvalQuestionDto with 10 elements"), std::string::npos) << q.error();

  // perQuestion argument: a list of records, keyed or positional.
  auto ok = read_eval_question_results(nlohmann::json::parse(R"([{"index":0,"success":4294967295,"partial":0,"failure":0},[1,2,3,4]])"));
  ASSERT_TRUE(ok) << ok.error();
  // 4294967295 is the largest 32-bit unsigned value. One more, the first bad case below, must be
  // refused rather than wrap round to 0.
  EXPECT_EQ((*ok)[0].success, 4294967295u);
  for (const char* bad : {R"([{"index":0,"success":4294967296,"partial":0,"failure":0}])", R"([[1,2,3]])",
                          R"([[1,2,3,4,5]])", R"([5])", R"({"a":1})", "null"}) {
    EXPECT_FALSE(read_eval_question_results(nlohmann::json::parse(bad))) << bad;
  }
  // A list of the wrong length is refused with the number of elements expected; a bare number is
  // refused as not being the record at all.
  auto three = read_eval_question_results(nlohmann::json::parse(R"([[1,2,3]])"));
  EXPECT_NE(three.error().find("struct EvalQuestionResultDto with 4 elements"), std::string::npos);
  auto num = read_eval_question_results(nlohmann::json::parse(R"([5])"));
  EXPECT_NE(num.error().find("struct EvalQuestionResultDto"), std::string::npos);
}

// A stem keeps letters, accented ones included, digits and underscores, and drops spaces, dashes,
// dots and slashes: "éval-1.x/y" gives "éval1xy". When nothing remains it is "invalid". "../x"
// therefore becomes "x" and stays in the evaluations folder.
TEST(EvaluationStore, StemsAndPaths) {
  EXPECT_EQ(evaluation_file_stem("eval_10_10_2025_6eme A_101500"), "eval_10_10_2025_6emeA_101500");
  EXPECT_EQ(evaluation_file_stem("éval-1.x/y"), "éval1xy");
  EXPECT_EQ(evaluation_file_stem(" -./"), "invalid");
  EXPECT_EQ(evaluation_file_path("/b", "6eme", "../x"), fs::path("/b/6eme/evaluations/x.json"));
}

TEST(EvaluationStore, FolderNamesFromArgumentsNeverLeaveTheBase) {
  vz::test::TempDir dir;
  auto base = copy_fixture(dir);
  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  // A folder argument must be one plain name. The backslash is refused even where it is no
  // separator, and "." and "" are refused because they would name the base itself.
  for (std::string bad : {"../6eme", "..", "a/b", "a\\b", ".", ""}) {
    auto byLevel = locate_evaluation(base, "eval_12_10_2025_6emeB_090000", bad, std::nullopt);
    ASSERT_FALSE(byLevel) << bad;
    EXPECT_EQ(byLevel.error(), traversal) << bad;
    auto byClass = locate_evaluation(base, "x", std::nullopt, "../../" + bad);
    ASSERT_FALSE(byClass) << bad;
    EXPECT_EQ(byClass.error(), traversal);
    auto listed = list_evaluations(base.string(), bad, std::nullopt);
    ASSERT_FALSE(listed) << bad;
    EvaluationDto ev;
    // The record has an id, so the refusal below is due to the folder.
    ev.id = "x";
    EXPECT_FALSE(store_new_evaluation(base, bad, ev)) << bad;
  }
  EvaluationDto ev;
  // Joining a path with an absolute one drops the left side: base / "/tmp" is "/tmp". An absolute
  // folder must therefore be refused before the join.
  EXPECT_FALSE(store_new_evaluation(base, "/tmp", ev));
  // ".." as a folder would have put `evaluations` beside the temporary folder.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evaluations"));
}

TEST(EvaluationStore, LocateRules) {
  vz::test::TempDir dir;
  auto base = copy_fixture(dir);
  const std::string id = "eval_12_10_2025_6emeB_090000";
  // With neither level nor class, the level folders are searched for the id; the answer gives the
  // folder's name, not its path.
  auto any = locate_evaluation(base, id, std::nullopt, std::nullopt);
  ASSERT_TRUE(any) << any.error();
  EXPECT_EQ(any->folder, "6eme");
  // classe names the class's folders; the level given beside it (the folder a listing named) is
  // tried after them.
  auto other = locate_evaluation(base, id, std::nullopt, std::string("5emeA"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Évaluation non trouvée: " + id);
  auto listed_there = locate_evaluation(base, id, std::string("6eme"), std::string("5emeA"));
  ASSERT_TRUE(listed_there) << listed_there.error();
  EXPECT_EQ(listed_there->folder, "6eme");
  // level is used as passed, without normalisation.
  EXPECT_FALSE(locate_evaluation(base, id, std::string("6emeB"), std::nullopt));
  EXPECT_TRUE(locate_evaluation(base, id, std::string("6eme"), std::nullopt));
}

// A class of the planning keeps its tests in its level folder; those stored earlier under a folder
// named after the class are listed and found with them.
TEST(EvaluationStore, AClassReadsItsLevelFolderThenItsOlderFolder) {
  vz::test::TempDir dir;
  const fs::path base = dir.path();
  vz::test::write_file(base / "planning.json", vz::test::december_class_planning(nlohmann::json::array()).dump());
  // The order matters: the level folder from the planning comes first, the folder named after the
  // class second.
  EXPECT_EQ(class_evaluation_folders(base, "4a"), (std::vector<std::string>{"4eme", "4a"}));
  // The level is taken from the name's beginning here, and no folder of the class's own is added.
  // "3e-b" below gives no level that way, so its own name is the only folder.
  EXPECT_EQ(class_evaluation_folders(base, "4emeC"), (std::vector<std::string>{"4eme"}));  // not in the planning
  EXPECT_EQ(class_evaluation_folders(base, "3e-b"), (std::vector<std::string>{"3e-b"}));
  // One record in each folder, with `level` set to the folder's name so that the loop below can
  // tell where each was found.
  for (const auto& [id, folder] : {std::pair{"eval_new", "4eme"}, std::pair{"eval_old", "4a"}}) {
    EvaluationDto ev;
    ev.id = id;
    ev.classe = "4a";
    ev.level = folder;
    ev.dateCreated = "01_12_2026";
    ev.status = "draft";
    ASSERT_TRUE(write_evaluation(evaluation_file_path(base, folder, id), ev));
  }
  // By class, by level and unfiltered: each query must give both records. Asking for "4eme" thus
  // also brings in the "4a" folder of a class of that level.
  for (const auto& by : {std::pair{std::optional<std::string>{}, std::optional<std::string>{"4a"}},
                         std::pair{std::optional<std::string>{"4eme"}, std::optional<std::string>{}},
                         std::pair{std::optional<std::string>{}, std::optional<std::string>{}}}) {
    auto listed = list_evaluations(base.string(), by.first, by.second);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    for (const auto& e : *listed) {
      EXPECT_EQ(e.level, e.id == "eval_new" ? "4eme" : "4a");
      // A listed record's id and class are enough to find it again, in the folder its `level`
      // names.
      auto found = locate_evaluation(base, e.id, std::nullopt, e.classe);
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->folder, e.level);
    }
  }
}

TEST(EvaluationStore, ListingOrderAndFilters) {
  vz::test::TempDir dir;
  auto base = copy_fixture(dir);
  auto all = list_evaluations(base.string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  // Newest first; the 5eme one has an unparseable date and lists last; broken, .JSON and .bak skipped.
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].classe, "6emeB");
  EXPECT_EQ((*all)[1].classe, "6emeA");
  EXPECT_EQ((*all)[2].classe, "5emeA");
  auto one = list_evaluations(base.string(), std::nullopt, std::string("6emeA"));
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  // A list entry is a shorter form than the record: no questions, no date range, no time and no
  // results, only the status that tells they were entered.
  EXPECT_EQ(to_json((*one)[0]).dump(),
            R"({"id":"eval_10_10_2025_6emeA_101500","classe":"6emeA","level":"6eme","dateCreated":"10_10_2025",)"
            R"("questionCount":2,"status":"results_entered"})");
  vz::test::TempDir empty;
  auto none = list_evaluations(empty.path().string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An empty folder gives an empty list, but an empty path is an error.
  EXPECT_EQ(list_evaluations("", std::nullopt, std::nullopt).error(), "Chemin vide");
}

// A class not named after its level ("6e-a") keeps its tests in its own folder: the unfiltered list
// and the unfiltered lookup find them there too.
TEST(EvaluationStore, ATestOfAClassNotNamedAfterItsLevelIsListedAndFound) {
  vz::test::TempDir dir;
  auto base = copy_fixture(dir);
  EvaluationDto ev;
  ev.id = "eval_15_12_2026_6ea_090000";
  ev.classe = "6e-a";
  ev.level = "6e-a";
  ev.dateCreated = "15_12_2026";
  auto stored = store_new_evaluation(base, "6e-a", ev);
  ASSERT_TRUE(stored) << stored.error();
  auto all = list_evaluations(base.string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error();
  // The three readable fixture records and this one, whose December 2026 date puts it first.
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].classe, "6e-a");
  auto found = locate_evaluation(base, ev.id, std::nullopt, std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, "6e-a");
}

TEST(EvaluationStore, TwoCreationsInTheSameSecondKeepBothFiles) {
  vz::test::TempDir dir;
  // With the clock held still, both ids get the same time part; the date part comes from the
  // argument.
  vz::util::FixedClock clock(vz::util::SystemTime(std::chrono::seconds(1760000000)));
  vz::util::ScopedClock use(clock);
  EvaluationDto a;
  a.id = make_evaluation_id("10_10_2025", "6eme A");
  a.classe = "6eme A";
  a.status = "draft";
  EvaluationDto b = a;
  b.classe = "6emeA";  // same stem once the space is dropped
  b.id = make_evaluation_id("10_10_2025", "6emeA");
  // `store_new_evaluation` may change the id of the record it is given: the first keeps its own,
  // the second finds the stem taken and gets "_2".
  auto pa = store_new_evaluation(dir.path(), "6eme", a);
  auto pb = store_new_evaluation(dir.path(), "6eme", b);
  ASSERT_TRUE(pa && pb);
  EXPECT_NE(*pa, *pb);
  EXPECT_TRUE(b.id.ends_with("_2")) << b.id;
  // The first file still holds its own class, so the second save did not replace it, and the
  // second file holds the changed id.
  EXPECT_EQ(read_evaluation(*pa)->classe, "6eme A");
  EXPECT_EQ(read_evaluation(*pb)->id, b.id);
  // The first id has no suffix: the prefix, then six characters of time. It keeps the space of
  // "6eme A", which only the file stem drops.
  EXPECT_EQ(a.id.size(), std::string("eval_10_10_2025_6eme A_").size() + 6);
}
