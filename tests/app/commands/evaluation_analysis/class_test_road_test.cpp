// Class tests from the teacher's own material, through the commands as the page calls them: series
// written by hand in the generator (details left empty, a single question, a statement left empty)
// and series made from templates, saved with `save_question_set` for a class of the planning ("4a",
// level 4eme, Thursdays 03/12, 10/12 and 17/12/2026); the count, the preview and the creation of a
// test; where the test is stored and read; its results and their analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/read_file.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

void vz_register_evaluation(vz::dispatch::Registry&);
void vz_register_evaluation_analysis(vz::dispatch::Registry&);
void vz_register_questions(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Q {
  std::string enonce, reponse, details, theme, prompt;
};

class ClassTestRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vz_register_evaluation(registry());
    vz_register_evaluation_analysis(registry());
    vz_register_questions(registry());
  }
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    return r;
  }
  void SetUp() override { fresh(); }
  // An empty base with the planning of class 4a.
  void fresh() {
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    vz::test::write_file(dir.path() / "planning.json", vz::test::december_class_planning(json::array()).dump(2));
  }

  vz::dispatch::Answer call(const std::string& name, json args) {
    auto done = std::make_shared<std::promise<vz::dispatch::Answer>>();
    auto answer = done->get_future();
    vz::dispatch::Call c{name, vz::dispatch::Payload{std::move(args)},
                         [done](vz::dispatch::Answer a) { done->set_value(std::move(a)); }};
    EXPECT_TRUE(vz::dispatch::invoke_handler(std::move(c), app, registry())) << name;
    return answer.get();
  }
  json ok(const std::string& name, json args) {
    auto a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    return json::parse(a.value.dump());
  }
  std::string error(const std::string& name, json args) {
    auto a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }

  // The generator's "Enregistrer": a series of class 4a for `date`.
  void save(const std::string& date, const std::vector<Q>& questions) {
    json qs = json::array();
    for (const auto& q : questions)
      qs.push_back({{"theme", q.theme}, {"enonce", q.enonce}, {"reponse", q.reponse}, {"details", q.details}, {"prompt", q.prompt}});
    ok("save_question_set", {{"questionSet", {{"classe", "4a"}, {"date", date}, {"questions", qs}}}, {"basePath", base()}});
  }
  json window(json extra = json::object()) {
    json a = {{"generatedBase", base()}, {"questionsBase", base()}, {"classe", "4a"}, {"dateMin", "01_12_2026"},
              {"dateMax", "18_12_2026"}, {"fallbackLevel", "4eme"}};
    a.update(extra);
    return a;
  }
  std::string base() const { return dir.path().string(); }

  vz::test::TempDir dir;
  vz::base::AppHandle app{vz::base::AppHandle::Options{}};
};

const char* const kDates[] = {"03_12_2026", "10_12_2026", "17_12_2026"};

// One rule decides which questions a test may draw: the count the dialog shows, the preview and the
// creation give the same number, and say why it is smaller than asked.
TEST_F(ClassTestRoad, CountPreviewAndCreationDrawTheSameQuestions) {
  struct Case {
    const char* how;
    std::vector<Q> series;  // each of the three sessions gets these questions (statements made unique)
    std::size_t questions;  // what a test can draw from the three
  };
  const std::vector<Case> cases = {
      {"written by hand, details left empty", {{"Calcule 2+3", "5", "", "", ""}, {"Calcule 4x3", "12", "", "", ""}, {"Calcule 9-4", "5", "", "", ""}}, 6},
      {"written by hand, details filled, no theme", {{"Calcule 2+3", "5", "2+3=5", "", ""}, {"Calcule 4x3", "12", "4x3=12", "", ""}, {"Calcule 9-4", "5", "9-4=5", "", ""}}, 6},
      {"written by hand, one question a session", {{"Calcule 2+3", "5", "", "Calcul", ""}}, 3},
      {"written by hand, the first statement left empty", {{"", "5", "", "", ""}, {"Calcule 4x3", "", "", "", ""}}, 3},
      {"made from templates", {{"Calcule 2+3", "5", "d", "Calcul", "template:calc"}, {"Aire du carre", "9", "d", "Aires", "template:aire"}}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fresh();
    for (const char* d : kDates) {
      std::vector<Q> qs = c.series;
      for (auto& q : qs)
        if (!q.enonce.empty()) q.enonce += " (" + std::string(d) + ")";
      save(d, qs);
    }
    const json count = ok("count_evaluation_questions", window({{"questionCount", 30}}));
    EXPECT_EQ(count["estimatedIndividualQuestions"], c.questions) << count.dump();
    EXPECT_EQ(count["totalQuestionSets"], 3);
    const json preview = ok("preview_evaluation_questions", window({{"questionCount", 30}}));
    EXPECT_EQ(preview["questions"].size(), c.questions) << preview.dump();
    for (const auto& q : preview["questions"]) EXPECT_FALSE(q["enonce"].get<std::string>().empty());
    const json created = ok("create_evaluation", window({{"questionCount", 30}}));
    EXPECT_EQ(created["questionCount"], c.questions);
    EXPECT_EQ(created["questions"].size(), c.questions);
    // Asking 30 gives fewer: the screen says so and why, the same words from the count and the preview.
    const std::string why = "Seulement " + std::to_string(c.questions) + " questions disponibles sur 30 demandées";
    ASSERT_TRUE(count.contains("shortfall"));
    EXPECT_TRUE(count["shortfall"].get<std::string>().starts_with(why)) << count["shortfall"];
    EXPECT_NE(count["shortfall"].get<std::string>().find("deux premières questions de chaque série"), std::string::npos);
    EXPECT_EQ(preview["warning"], count["shortfall"]);
    // Asking what there is: no reason to give.
    EXPECT_FALSE(ok("count_evaluation_questions", window({{"questionCount", c.questions}})).contains("shortfall"));
    EXPECT_FALSE(ok("preview_evaluation_questions", window({{"questionCount", c.questions}})).contains("warning"));
  }

  // No statement anywhere: nothing to draw, and the three say why.
  fresh();
  for (const char* d : kDates) save(d, {{"", "5", "", "", ""}, {"  ", "6", "", "", ""}});
  const std::string none = "Les 3 séries de la période n'ont aucune question avec un énoncé : complétez leurs énoncés dans le générateur.";
  const json count = ok("count_evaluation_questions", window());
  EXPECT_EQ(count["estimatedIndividualQuestions"], 0);
  EXPECT_EQ(count["shortfall"], none);
  const json preview = ok("preview_evaluation_questions", window({{"questionCount", 5}}));
  EXPECT_TRUE(preview["questions"].empty());
  EXPECT_EQ(preview["warning"], none);
  EXPECT_EQ(error("create_evaluation", window({{"questionCount", 5}})), none);
  EXPECT_FALSE(fs::exists(dir.path() / "4eme" / "evaluations"));
}

// The teacher's class test, from hand-written series without details to the analysis of its results:
// stored under the level folder, listed and opened with the tests stored earlier under the class's
// own folder, results whose answers exceed the participants refused with nothing written, and one
// rate per question whichever screen reads it.
TEST_F(ClassTestRoad, ClassTestFromHandWrittenSeries) {
  for (const std::string d : kDates) save(d, {{"Calcule 2+3 le " + d, "5", "", "", ""}, {"Calcule 4x3 le " + d, "12", "", "", ""}});
  // A test stored before the planning's level was used: under the class's own folder, with results.
  vz::models::EvaluationDto old;
  old.id = "eval_05_11_2026_4a_080000";
  old.classe = "4a";
  old.level = "4a";
  old.dateCreated = old.dateMin = old.dateMax = "05_11_2026";
  old.questionCount = 1;
  old.questions = {{0, "05_11_2026", "Ancien", "Ancienne question", "r", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  old.results = vz::models::EvalResultsDto{20, {{0, 5, 0, 15}}};
  old.status = "results_entered";
  ASSERT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(dir.path(), "4a", old.id), old));

  const json count = ok("count_evaluation_questions", window({{"questionCount", 6}}));
  EXPECT_EQ(count["estimatedIndividualQuestions"], 6);
  EXPECT_FALSE(count.contains("shortfall"));
  const json preview = ok("preview_evaluation_questions", window({{"questionCount", 6}}));
  EXPECT_EQ(preview["questions"].size(), 6u);
  const json created = ok("create_evaluation", window({{"questionCount", 6}, {"timePerQuestion", 2.0}}));
  const std::string id = created["id"];
  ASSERT_EQ(created["questions"].size(), 6u);
  // The class's level, from the planning: the test lies in the level folder, never in one named after the class.
  EXPECT_EQ(created["level"], "4eme");
  const fs::path file = vz::models::evaluation_file_path(dir.path(), "4eme", id);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(vz::models::evaluation_file_path(dir.path(), "4a", id)));

  // Listed with the older test; each opens from what the list says, as the detail asks.
  const json listed = ok("list_evaluations", {{"generatedBase", base()}});
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  for (const auto& e : listed) {
    SCOPED_TRACE(e.dump());
    EXPECT_EQ(e["level"], e["id"] == id ? "4eme" : "4a");
    EXPECT_EQ(ok("get_evaluation", {{"generatedBase", base()}, {"evalId", e["id"]}, {"classe", e["classe"]}, {"level", e["level"]}})["id"], e["id"]);
    EXPECT_EQ(ok("get_evaluation", {{"generatedBase", base()}, {"evalId", e["id"]}, {"classe", "4a"}})["id"], e["id"]);
  }
  EXPECT_EQ(ok("list_evaluations", {{"generatedBase", base()}, {"classe", "4a"}}).size(), 2u);
  EXPECT_EQ(ok("list_evaluations", {{"generatedBase", base()}, {"level", "4eme"}}).size(), 2u);

  // Results: 20 + 4 + 2 answers for 20 pupils are refused, and the file stays as it was.
  json per = json::array();
  for (int i = 0; i < 6; ++i) per.push_back({{"index", i}, {"success", 10}, {"partial", 5}, {"failure", 5}});
  per[0] = {{"index", 0}, {"success", 20}, {"partial", 4}, {"failure", 2}};
  const json target = {{"generatedBase", base()}, {"evalId", id}, {"classe", "4a"}, {"level", "4eme"}};
  const auto before = vz::util::read_regular_file(file);
  ASSERT_TRUE(before);
  json args = target;
  args.update({{"participants", 20}, {"perQuestion", per}});
  EXPECT_EQ(error("save_evaluation_results", args),
            "Question 1 : 20 + 4 + 2 = 26 réponses pour 20 participants : les réussites, les réponses partielles et les "
            "échecs d'une question ne peuvent dépasser le nombre de participants");
  EXPECT_EQ(vz::util::read_regular_file(file).value_or(""), *before);
  // 15 right, 3 partly right, 2 wrong: saved.
  args["perQuestion"][0] = {{"index", 0}, {"success", 15}, {"partial", 3}, {"failure", 2}};
  EXPECT_EQ(ok("save_evaluation_results", args)["status"], "results_entered");

  // One rate for the question, whoever reads it: 15 out of 20, 75 % (a partial answer is no success).
  json analysis_args = target;
  const json analysis = ok("analyze_evaluation", analysis_args);
  EXPECT_EQ(analysis["perQuestionSuccessRate"][0], 75.0);
  const json cls = ok("analyze_class_eval_results", {{"generatedBase", base()}, {"classe", "4a"}});
  EXPECT_EQ(cls["totalEvaluations"], 2);  // the new test and the one stored under the class's folder
  const std::string first = created["questions"][0]["enonce"];
  bool seen = false;
  for (const char* list : {"weakQuestions", "mediumQuestions", "strongQuestions"})
    for (const auto& q : cls[list])
      if (q["enonce"] == first) {
        seen = true;
        EXPECT_FLOAT_EQ(q["successRate"].get<float>() * 100.0f, 75.0f);
      }
  EXPECT_TRUE(seen) << cls.dump();
  EXPECT_EQ(ok("get_evaluations_analysis_overview", {{"generatedBase", base()}, {"classe", "4a"}})["totalEvaluations"], 2);
}

}  // namespace
