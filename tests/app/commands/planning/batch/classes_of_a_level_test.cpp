// Two classes of one level taught on the same weekdays, with ids that do not begin with the level's
// name ("6e-a", "6A"): each class gets all its sessions, its own counts and analysis, and a class
// test drawn from its own series whose results follow the questions.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/planning/batch/batch.hpp"
#include "app/commands/planning/planning.hpp"
#include "core/util/random.hpp"
#include "tests/support/support.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json a_class(const std::string& label) {
  return {{"label", label},
          {"level", "6eme"},
          {"schedule", json::array({{{"day", "lun"}, {"slot", 1}}, {{"day", "jeu"}, {"slot", 2}}})},
          {"progression_id", "prog_6"},
          {"validity", {{"start", "01_09_2025"}, {"end", "17_10_2025"}}}};
}

class ClassesOfALevel : public ::testing::Test {
 protected:
  void SetUp() override { write_planning(period()); }
  static json period() {
    return {{"label", "Periode 1"},
            {"start", "01_09_2025"},
            {"end", "17_10_2025"},
            {"template_ids", {"6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty",
                              "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"}},
            {"enabled", true},
            {"target_sessions", 0}};
  }
  void write_planning(const json& period) {
    json planning = {{"version", 2},
                     {"classes", {{"6e-a", a_class("6e A")}, {"6A", a_class("6e B")}}},
                     {"reuse_rules", json::array()},
                     {"progressions",
                      {{"prog_6",
                        {{"id", "prog_6"}, {"class_id", "6e-a"}, {"zone", "A"}, {"school_year", "2025-2026"},
                         {"periods", {period}}}}}}};
    test::write_file(base() / "planning.json", planning.dump(2));
  }
  fs::path base() const { return tmp_.path(); }
  std::string b() const { return base().string(); }

  std::uint32_t generate(const std::string& cls) {
    planning_batch::GenerationRequest rq;
    rq.generated_base = b();
    rq.class_id = cls;
    rq.templates_folder = (test::fixtures_dir() / "templates").string();
    auto r = planning_batch::generate_progression_batch(rq, nullptr);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? r->sessionsCreated : 0;
  }
  // Every stored question gets details (so that it can be drawn for a class test); the sets of 6A
  // get statements of their own.
  void mark_series() {
    for (const char* month : {"09", "10"}) {
      const fs::path file = base() / "6eme" / "database" / (std::string("database_2025_") + month + ".json");
      json db = json::parse(test::read_file(file));
      for (auto& [id, set] : db.items())
        for (auto& [key, q] : set["questions"].items()) {
          q["details"] = "d";
          if (set["classe"] == "6A") q["enonce"] = "[6A] " + q["enonce"].get<std::string>();
        }
      test::write_file(file, db.dump(2));
    }
  }

  test::TempDir tmp_;
};

TEST_F(ClassesOfALevel, EachClassHasItsOwnSessionsCountsAnalysisAndClassTest) {
  // The first class's series leave the second one's sessions to do.
  ASSERT_EQ(generate("6e-a"), 14u);
  auto counted = planning::count_period_sessions(b(), "6A", 0);
  ASSERT_TRUE(counted);
  EXPECT_EQ((*counted)["generatedSessions"], 0);
  EXPECT_EQ((*counted)["itemCount"], 0);
  auto empty = planning_batch::compute_retention_analysis(b(), "6A", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_sessions, 0u);

  ASSERT_EQ(generate("6A"), 14u);
  EXPECT_EQ(generate("6A"), 0u);  // nothing left to do
  auto status = planning::get_planning_status(b());
  ASSERT_TRUE(status);
  ASSERT_EQ(status->classes.size(), 2u);
  for (const auto& c : status->classes) {
    SCOPED_TRACE(c.class_id);
    EXPECT_EQ(c.total, 14u);
    EXPECT_EQ(c.completed, 14u);
    auto n = planning::count_period_sessions(b(), c.class_id, 0);
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)["generatedSessions"], 14);
    EXPECT_EQ((*n)["itemCount"], 14);
    auto analysis = planning_batch::compute_retention_analysis(b(), c.class_id, 0);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->total_sessions, 14u);
  }

  // Class tests: the planning knows the level of both classes; each draws from its own series.
  mark_series();
  util::SeededRandom rng(7);
  for (const std::string cls : {"6e-a", "6A"}) {
    SCOPED_TRACE(cls);
    evaluation::CreationRequest rq{b(), b(), cls, "01_09_2025", "17_10_2025", 10, std::nullopt, false, std::nullopt};
    auto ev = evaluation::create_evaluation(rq, rng);
    ASSERT_TRUE(ev) << ev.error();
    ASSERT_EQ(ev->questions.size(), 10u);
    for (const auto& q : ev->questions) EXPECT_EQ(q.enonce.starts_with("[6A] "), cls == "6A") << q.enonce;
  }

  // A class unknown to the planning is refused with the classes it knows, whatever level is sent.
  evaluation::CreationRequest unknown{b(), b(), "5e-c", "01_09_2025", "17_10_2025", 2, std::nullopt, false, std::nullopt};
  for (const std::optional<std::string> level : {std::optional<std::string>{}, std::optional<std::string>{"5eme"}}) {
    unknown.fallbackLevel = level;
    auto refused = evaluation::create_evaluation(unknown, rng);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Classe inconnue : « 5e-c ». Choisissez une classe du planning : 6e B, 6e A");
  }
  EXPECT_FALSE(fs::exists(base() / "5eme" / "evaluations"));
}

TEST_F(ClassesOfALevel, ResultsFollowTheirQuestions) {
  ASSERT_EQ(generate("6e-a"), 14u);
  mark_series();
  // The source PDF of a question: the compiled session of the class, in the level's folder.
  const fs::path pdf = base() / "6eme" / "pdf" / "2025" / "09" / "ZR_01_09_2025_6e-a.pdf";
  test::write_file(pdf, "%PDF-1.4");
  util::SeededRandom rng(3);
  evaluation::CreationRequest rq{b(), b(), "6e-a", "01_09_2025", "01_09_2025", 3, std::nullopt, false, std::nullopt};
  auto ev = evaluation::create_evaluation(rq, rng);
  ASSERT_TRUE(ev) << ev.error();
  ASSERT_EQ(ev->questions.size(), 2u);  // the two first questions of the day's series
  auto read = evaluation::get_evaluation(b(), std::nullopt, std::string("6e-a"), ev->id);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->questions[0].sourcePdfPath.has_value());
  EXPECT_EQ(fs::path(*read->questions[0].sourcePdfPath).filename(), pdf.filename());

  const std::string first = ev->questions[0].enonce;
  const std::optional<std::string> cls = "6e-a";
  auto saved = evaluation::save_evaluation_results(b(), std::nullopt, cls, ev->id, 24, {{0, 20, 1, 3}, {1, 5, 4, 15}});
  ASSERT_TRUE(saved) << saved.error();

  auto moved = evaluation::reorder_evaluation_questions(b(), ev->id, cls, std::nullopt, 0, 1);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->questions[1].enonce, first);
  EXPECT_EQ(moved->results->perQuestion[1], (models::EvalQuestionResultDto{1, 20, 1, 3}));
  EXPECT_EQ(moved->results->perQuestion[0], (models::EvalQuestionResultDto{0, 5, 4, 15}));

  models::EvalQuestionDto other = moved->questions[0];
  other.enonce = "Une autre question";
  auto replaced = evaluation::replace_evaluation_question(b(), ev->id, cls, std::nullopt, 0, other);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->results->perQuestion[0], (models::EvalQuestionResultDto{0, 0, 0, 0}));
  EXPECT_EQ(replaced->results->perQuestion[1], (models::EvalQuestionResultDto{1, 20, 1, 3}));

  auto refused = evaluation::save_evaluation_results(b(), std::nullopt, cls, ev->id, 24, {{0, 25, 0, 0}, {1, 2, 0, 0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Question 1 : 25 + 0 + 0 = 25 réponses pour 24 participants : les réussites, les réponses partielles et "
            "les échecs d'une question ne peuvent dépasser le nombre de participants");
}

// The engine parameters stored with the period rule the generation made from the planning screen
// (no parameters sent), and the basket statistics; absolute template ids name their themes.
TEST_F(ClassesOfALevel, StoredParametersAndAbsoluteTemplateIds) {
  json tuned = period();
  for (auto& id : tuned["template_ids"]) id = (test::fixtures_dir() / "templates" / id.get<std::string>()).string();
  tuned["simulation_params"] = {{"templates_per_session", 4}};
  write_planning(tuned);

  auto stats = planning_batch::compute_basket_stats(b(), "6e-a", 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->distinct_themes, 4u);
  EXPECT_EQ(stats->total_slots, 4u * 14u);

  ASSERT_EQ(generate("6e-a"), 14u);
  json db = json::parse(test::read_file(base() / "6eme" / "database" / "database_2025_09.json"));
  ASSERT_TRUE(db.contains("ZR_01_09_2025_6e-a"));
  for (auto& [id, set] : db.items()) EXPECT_EQ(set["questions"].size(), 4u) << id;
}

}  // namespace
}  // namespace vz
