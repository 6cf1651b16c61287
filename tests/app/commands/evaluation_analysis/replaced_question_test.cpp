// A class test whose results were entered, then one question replaced (automatically, chosen from
// the list, or its results cleared by hand): the new question has no answers yet, and no figure
// of any analysis may count it as failed. Driven through the commands, as the screens call them.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "core/json/writer.hpp"
#include "core/models/evaluation_store.hpp"
#include "tests/support/support.hpp"

void vz_register_evaluation(vz::dispatch::Registry&);
void vz_register_evaluation_analysis(vz::dispatch::Registry&);

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A template's theme section kept whole by an older bulk draw: it counts under its theme's name.
const std::string kRawTheme = "categorie = \"Nombres\"\ntheme_court = \"Entiers\"\ntheme = \"Écriture des entiers\"";

class Workspace {
 public:
  Workspace() {
    // The level's series: replacement candidates of each theme in the test's window.
    json sets = json::object();
    for (int d = 1; d <= 4; ++d) {
      const std::string date = "0" + std::to_string(d) + "_09_2025";
      sets["ZR_" + date + "_6emeA"] = {
          {"classe", "6emeA"},
          {"date", date},
          {"questions",
           {{"question1", question("Multiplication", "Nouvelle multiplication " + date)},
            {"question2", question("Aires", "Nouvelle aire " + date)}}}};
    }
    vz::test::write_file(dir.path() / "6eme/database/database_2025_09.json", sets.dump(2));
    // An earlier sitting where multiplication went well: a replaced question read as 0 % would be a drop.
    store("eval_prev", "10_09_2025", {{kRawTheme, "Ecrire 120"}, {"Multiplication", "7 x 8"}, {"Aires", "Aire 1"}}, 24,
          {{20, 2, 2}, {20, 2, 2}, {20, 2, 2}});
    store("eval_cur", "20_09_2025",
          {{kRawTheme, "Ecrire 305"}, {"Multiplication", "6 x 9"}, {"Aires", "Aire 2"}}, 24, {{20, 2, 2}, {18, 3, 3}, {22, 1, 1}});
  }

  static json question(const std::string& theme, const std::string& enonce) {
    return {{"theme", theme}, {"enonce", enonce}, {"reponse", "r"}, {"details", ""}, {"prompt", ""}};
  }

  void store(const std::string& id, const std::string& date, std::vector<std::pair<std::string, std::string>> qs,
             std::uint32_t participants, std::vector<std::array<std::uint32_t, 3>> counts) {
    vz::models::EvaluationDto ev;
    ev.id = id;
    ev.classe = "6emeA";
    ev.level = "6eme";
    ev.dateCreated = date;
    ev.dateMin = "01_09_2025";
    ev.dateMax = "30_09_2025";
    for (std::size_t i = 0; i < qs.size(); ++i) {
      vz::models::EvalQuestionDto q;
      q.index = i;
      q.date = "01_09_2025";
      q.theme = qs[i].first;
      q.enonce = qs[i].second;
      q.reponse = "r";
      ev.questions.push_back(q);
    }
    ev.questionCount = qs.size();
    vz::models::EvalResultsDto r{participants, {}};
    for (std::size_t i = 0; i < counts.size(); ++i) r.perQuestion.push_back({i, counts[i][0], counts[i][1], counts[i][2]});
    ev.results = r;
    ev.status = "results_entered";
    ASSERT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(dir.path(), "6eme", id), ev));
  }

  json call(const std::string& name, json args) {
    args["generatedBase"] = dir.path().string();
    auto done = std::make_shared<std::promise<vz::dispatch::Answer>>();
    auto answer = done->get_future();
    vz::dispatch::Call c{name, vz::dispatch::Payload{args}, [done](vz::dispatch::Answer a) { done->set_value(std::move(a)); }};
    EXPECT_TRUE(vz::dispatch::invoke_handler(std::move(c), app, registry())) << name;
    auto a = answer.get();
    EXPECT_TRUE(a.ok) << name << ": " << a.value.dump();
    // Through its compact text, as the page receives it.
    return json::parse(vz::json::to_compact_text(a.value));
  }

  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] {
      vz_register_evaluation(r);
      vz_register_evaluation_analysis(r);
    });
    return r;
  }

  vz::test::TempDir dir;
  vz::base::AppHandle app{vz::base::AppHandle::Options{}};
};

const json kCurrent = {{"evalId", "eval_cur"}, {"classe", "6emeA"}};

// The three ways a question loses its results after the sitting.
enum class Replace { Automatic, Chosen, ClearedByHand };

class ReplacedQuestion : public ::testing::TestWithParam<Replace> {};

TEST_P(ReplacedQuestion, IsAbsentFromEveryFigureAndStaysWithoutResultsOnReload) {
  Workspace w;
  std::string replaced_statement = "6 x 9";
  switch (GetParam()) {
    case Replace::Automatic: {
      auto ev = w.call("auto_replace_evaluation_question", {{"evalId", "eval_cur"}, {"classe", "6emeA"}, {"questionIndex", 1}, {"sameTheme", true}});
      replaced_statement = ev["questions"][1]["enonce"];
      ASSERT_NE(replaced_statement, "6 x 9");
      break;
    }
    case Replace::Chosen: {
      auto list = w.call("get_available_replacement_questions", kCurrent);
      ASSERT_FALSE(list.empty());
      json chosen = list[0];
      replaced_statement = chosen["enonce"];
      w.call("replace_evaluation_question", {{"evalId", "eval_cur"}, {"classe", "6emeA"}, {"questionIndex", 1}, {"newQuestion", chosen}});
      break;
    }
    case Replace::ClearedByHand:
      w.call("save_evaluation_results", {{"evalId", "eval_cur"}, {"classe", "6emeA"}, {"participants", 24},
                                         {"perQuestion", json::array({{{"index", 0}, {"success", 20}, {"partial", 2}, {"failure", 2}},
                                                                      {{"index", 1}, {"success", 0}, {"partial", 0}, {"failure", 0}},
                                                                      {{"index", 2}, {"success", 22}, {"partial", 1}, {"failure", 1}}})}});
      break;
  }

  // Read again from disk: the file keeps its form, the question's three counts at 0.
  auto stored = w.call("get_evaluation", kCurrent);
  EXPECT_EQ(stored["results"]["perQuestion"][1], json({{"index", 1}, {"success", 0}, {"partial", 0}, {"failure", 0}}));
  EXPECT_EQ(stored["questionCount"], 3);

  // Analysis: no rate for question 2; the global rate over the two answered questions.
  auto a = w.call("analyze_evaluation", kCurrent);
  EXPECT_TRUE(a["perQuestionSuccessRate"][1].is_null()) << a.dump();
  EXPECT_FLOAT_EQ(a["globalSuccessRate"].get<float>(), 87.5f);
  for (const auto& t : a["themes"]) EXPECT_EQ(t["questionCount"], 1) << t.dump();
  EXPECT_EQ(a["themes"].size(), 2u);
  for (const auto& r : a["recommendations"]) EXPECT_EQ(r.get<std::string>().find("Question 2"), std::string::npos) << r;

  // Alerts: multiplication did not fall to 0 %.
  auto alerts = w.call("detect_alerts", {{"classe", "6emeA"}});
  EXPECT_EQ(alerts, json({{"alerts", json::array()}}));

  // Reinforcement: the new question is no weak point, and nothing reads as 100 % failed.
  auto tips = w.call("suggest_reinforcement_questions", {{"classe", "6emeA"}, {"maxSuggestions", 20}});
  for (const auto& s : tips) {
    EXPECT_NE(s["enonce"], replaced_statement);
    EXPECT_EQ(s["reason"].get<std::string>().find("100%"), std::string::npos) << s.dump();
  }

  // Period report: the evaluation's rate and the class analysis leave the question out.
  auto report = w.call("generate_period_report", {{"classe", "6emeA"}, {"dateMin", "01_09_2025"}, {"dateMax", "30_09_2025"}});
  bool seen = false;
  for (const auto& e : report["evaluations"])
    if (e["id"] == "eval_cur") {
      seen = true;
      EXPECT_FLOAT_EQ(e["successRate"].get<float>(), 87.5f);
    }
  EXPECT_TRUE(seen);
  for (const auto& list : {"weakQuestions", "mediumQuestions", "strongQuestions"})
    for (const auto& q : report["analysis"][list]) EXPECT_NE(q["enonce"], replaced_statement) << list;
  for (const auto& t : report["analysis"]["themesSummary"]) {
    if (t["theme"] == "Multiplication") {
      EXPECT_FLOAT_EQ(t["avgSuccessRate"].get<float>(), 20.0f / 24.0f);
    }
  }

  // Overview and comparison: the same overall rate.
  auto overview = w.call("get_evaluations_analysis_overview", {{"classe", "6emeA"}});
  EXPECT_FLOAT_EQ(overview["evaluations"][1]["successRate"].get<float>(), 87.5f);
  auto compared = w.call("compare_classes_analysis", {{"classes", {"6emeA"}}});
  EXPECT_DOUBLE_EQ(compared["classes"][0]["timeline"][1]["successRate"].get<double>(), 87.5);

  // Weak-review draw: the replaced question is never drawn as a weak point.
  for (const auto& q : vz::evaluation::weak_review_questions(w.dir.path(), {"6eme"}, "6emeA", 10))
    EXPECT_NE(q.enonce, replaced_statement);
}

INSTANTIATE_TEST_SUITE_P(ByReplacement, ReplacedQuestion,
                         ::testing::Values(Replace::Automatic, Replace::Chosen, Replace::ClearedByHand),
                         [](const auto& info) {
                           switch (info.param) {
                             case Replace::Automatic: return std::string("Automatic");
                             case Replace::Chosen: return std::string("Chosen");
                             default: return std::string("ClearedByHand");
                           }
                         });

// With partial answers the screens show two measures, each under its own label: the analysis and
// the reinforcement give the same successes-only rate for one sitting, and themes read as names.
TEST(EvaluationFigures, AnalysisAndReinforcementAgreeAndThemesReadAsNames) {
  Workspace w;
  // 4 successes, 8 partials of 24 (list: 33 % with partials as halves; here 4 / 24); 12 and 6 of 24.
  w.store("eval_b", "15_09_2025", {{kRawTheme, "Ecrire 42"}, {"Aires", "Aire 3"}}, 24, {{4, 8, 12}, {12, 6, 6}});
  auto rewrite = vz::models::read_evaluation(vz::models::evaluation_file_path(w.dir.path(), "6eme", "eval_b"));
  ASSERT_TRUE(rewrite);
  rewrite->classe = "6emeB";
  ASSERT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(w.dir.path(), "6eme", "eval_b"), *rewrite));

  auto a = w.call("analyze_evaluation", {{"evalId", "eval_b"}, {"classe", "6emeB"}});
  auto tips = w.call("suggest_reinforcement_questions", {{"classe", "6emeB"}, {"maxSuggestions", 20}});
  ASSERT_EQ(tips.size(), 2u) << tips.dump();
  for (const auto& s : tips) {
    const int position = s["enonce"] == "Ecrire 42" ? 0 : 1;
    EXPECT_FLOAT_EQ(s["successRate"].get<float>() * 100.0f, a["perQuestionSuccessRate"][position].get<float>()) << s.dump();
  }
  EXPECT_EQ(tips[0]["reason"], "Taux d'échec élevé (83%)");

  // No figure or text names a theme by its metadata block.
  auto report = w.call("generate_period_report", {{"classe", "6emeB"}, {"dateMin", "01_09_2025"}, {"dateMax", "30_09_2025"}});
  auto cur = w.call("analyze_evaluation", kCurrent);
  auto alerts = w.call("compare_classes_analysis", {{"classes", {"6emeA", "6emeB"}}});
  for (const json* j : {&a, &cur, &tips, &report, &alerts}) {
    const std::string text = j->dump();
    EXPECT_EQ(text.find("categorie ="), std::string::npos) << text;
    EXPECT_EQ(text.find("theme_court"), std::string::npos) << text;
  }
  EXPECT_EQ(tips[0]["theme"], "Écriture des entiers");
  EXPECT_EQ(a["recommendations"][0], "Thème \"Écriture des entiers\" en difficulté (17% de réussite) - revoir les bases");
}

}  // namespace
