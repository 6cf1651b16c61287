// The progression batch commands on a small planning (two classes of one level, weekly slots, a
// five-period progression) and the template bank of the fixtures, through the dispatcher.
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/commands/questions/questions.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"
#include "core/models/monthly_database.hpp"
#include "core/planning_engine/planning_engine.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(vz::test::fixtures_dir() / "batch" / "base", base(), fs::copy_options::recursive);
    listener_ = app_.listen("database-changed", [this](const std::string&, const json& p) {
      std::lock_guard lock(m_);
      events_.push_back(p);
    });
  }
  void TearDown() override { app_.unlisten(listener_); }

  fs::path base() const { return tmp_.path() / "base"; }
  std::string templates() const { return (vz::test::fixtures_dir() / "templates").string(); }

  std::pair<bool, json> invoke(const std::string& name, json args) { return vz::test::invoke_batch_command(app_, name, std::move(args)); }
  // The answer text of a command that answers compact JSON text, parsed.
  json ok(const std::string& name, json args) {
    auto [good, v] = invoke(name, std::move(args));
    EXPECT_TRUE(good) << name << ": " << v.dump();
    return v.is_string() ? json::parse(v.get<std::string>()) : v;
  }
  std::string error(const std::string& name, json args) {
    auto [good, v] = invoke(name, std::move(args));
    EXPECT_FALSE(good) << name << ": " << v.dump();
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  json gen_args(const std::string& cls, int index, bool force = false) {
    return {{"generatedBase", base().string()}, {"classId", cls}, {"periodIndex", index},
            {"templatesFolder", templates()}, {"force", force}};
  }
  std::vector<json> events() {
    app_.drain();
    std::lock_guard lock(m_);
    return events_;
  }
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(base()))
      out[fs::relative(e.path(), base()).string()] = e.is_regular_file() ? vz::test::read_file(e.path()) : "<dir>";
    return out;
  }
  json database(const std::string& month) const {
    return json::parse(vz::test::read_file(base() / "6eme" / "database" / ("database_2025_" + month + ".json")));
  }

  vz::test::TempDir tmp_;
  vz::base::AppHandle app_{vz::base::AppHandle::Options{}};
  std::mutex m_;
  std::vector<json> events_;
  int listener_ = 0;
};

json without_time(json a) {
  a.erase("computed_at");
  return a;
}

TEST_F(BatchTest, GenerationFillsEverySessionOnceAndStoresTheAnalysis) {
  auto r = ok("generate_progression_batch", gen_args("6A", 0));
  EXPECT_EQ(r, json::parse(R"({"sessionsCreated":9,"errors":[]})"));
  auto db = database("09");
  ASSERT_EQ(db.size(), 9u);
  // Two Monday slots: ordinals 1 and 2 of one date.
  ASSERT_TRUE(db.contains("ZR_01_09_2025_6A"));
  ASSERT_TRUE(db.contains("ZR2_01_09_2025_6A"));
  ASSERT_TRUE(db.contains("ZR_04_09_2025_6A"));
  for (auto& [id, set] : db.items()) {
    EXPECT_EQ(set["classe"], "6A") << id;
    ASSERT_EQ(set["questions"].size(), 3u) << id;
    for (auto& [key, q] : set["questions"].items()) {
      EXPECT_EQ(q["prompt"].get<std::string>().rfind("template:", 0), 0u) << id << key;
      EXPECT_FALSE(q["enonce"].get<std::string>().empty()) << id << key;
      EXPECT_EQ("template:" + q["sty_source"].get<std::string>(), q["prompt"]);
    }
  }
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], json::parse(R"({"class_id":"6A","period_index":0,"sessions_created":9})"));
  auto doc = base() / "6eme" / "analysis" / "retention_6A_period_0.json";
  ASSERT_TRUE(fs::exists(doc));
  EXPECT_EQ(json::parse(vz::test::read_file(doc))["total_sessions"], 6);  // distinct dates

  // Again without force: nothing to do, nothing touched, no event.
  auto before = tree();
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6A", 0)),
            json::parse(R"({"sessionsCreated":0,"errors":[],)"
                        R"("message":"0 session générée : toutes les sessions de la période ont déjà leur série."})"));
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(events().size(), 1u);

  // The other class of the level: its own identifiers and classe, the same monthly file.
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6B", 0))["sessionsCreated"], 3);
  // With force every session of 6A is written again; 6B's sets stay.
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6A", 0, true))["sessionsCreated"], 9);
  db = database("09");
  EXPECT_EQ(db.size(), 12u);
  EXPECT_EQ(db["ZR_02_09_2025_6B"]["classe"], "6B");
}

TEST_F(BatchTest, SimulationPredictsWhatGenerationStoresAndWritesNothing) {
  json sim_args = {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0},
                   {"templatesFolder", templates()}};
  auto before = tree();
  auto predicted = ok("simulate_progression_batch", sim_args);
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(events().empty());

  // A partial generation first (one week), then the rest: the same plan is filled piece by piece.
  auto partial = gen_args("6A", 0);
  partial["dateRange"] = {"08_09_2025", "14_09_2025"};
  EXPECT_EQ(ok("generate_progression_batch", partial)["sessionsCreated"], 3);
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6A", 0))["sessionsCreated"], 6);
  auto stored = json::parse(vz::test::read_file(base() / "6eme" / "analysis" / "retention_6A_period_0.json"));
  EXPECT_EQ(without_time(stored), without_time(predicted));

  // The next period starts from what period 1 stored: simulation and generation agree there too.
  sim_args["periodIndex"] = 1;
  auto next = ok("simulate_progression_batch", sim_args);
  auto r = ok("generate_progression_batch", gen_args("6A", 1));
  EXPECT_EQ(r["sessionsCreated"], 6);
  // The missing template leaves an empty question and an error entry naming it.
  bool named = false;
  for (auto& e : r["errors"]) named = named || e.get<std::string>().find(": Template introuvable: introuvable.sty") != std::string::npos;
  if (!r["errors"].empty()) {
    EXPECT_TRUE(named) << r.dump();
  }
  auto stored1 = json::parse(vz::test::read_file(base() / "6eme" / "analysis" / "retention_6A_period_1.json"));
  if (r["errors"].empty()) {
    EXPECT_EQ(without_time(stored1), without_time(next));
  }
}

TEST_F(BatchTest, PeriodProblemsGiveTheirTexts) {
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6A", 3)), json::parse(R"({"sessionsCreated":0,"errors":["Période désactivée"]})"));
  EXPECT_EQ(ok("generate_progression_batch", gen_args("6A", 2)),
            json::parse(R"({"sessionsCreated":0,"errors":["Aucun template assigné à cette période"]})"));
  EXPECT_EQ(error("generate_progression_batch", gen_args("6A", 5)), "Période 6 introuvable (max: 5)");
  EXPECT_EQ(error("generate_progression_batch", gen_args("9Z", 0)), "Classe 9Z introuvable");
  auto bad = gen_args("6A", 0);
  bad["dateRange"] = {"01_09_2025", "32_09_2025"};
  EXPECT_EQ(error("generate_progression_batch", bad), "Format de date invalide pour date_range end: 32_09_2025");
  EXPECT_EQ(error("simulate_progression_batch", {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 2}}),
            "Aucun template assigné à cette période");
  // A disabled period can still be simulated.
  EXPECT_TRUE(invoke("simulate_progression_batch", {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 3}}).first);
  EXPECT_FALSE(fs::exists(base() / "6eme"));
}

// The remote control's forms: snake_case keys, the records themselves rather than their text, the
// curves always, and the batch's event broadcast to the remote clients after success only.
TEST_F(BatchTest, RemoteGenerationAnswersRecordsAndBroadcastsItsEventAfterSuccess) {
  std::vector<json> broadcasts;
  int l = app_.listen("ws-broadcast", [&](const std::string&, const json& p) {
    std::lock_guard lock(m_);
    broadcasts.push_back(p);
  });
  auto route = [&](const std::string& method, json a) {
    vz::test::batch_registry();
    std::promise<vz::dispatch::Outcome> done;
    vz::dispatch::route_command(vz::test::batch_registry(), method, std::move(a), app_, [&done](vz::dispatch::Outcome o) { done.set_value(std::move(o)); });
    auto o = done.get_future().get();
    app_.drain();
    return o;
  };
  const json args = {{"generated_base", base().string()}, {"class_id", "6A"}, {"period_index", 0},
                     {"templates_folder", templates()}, {"curves", false}};

  auto sim = route("simulate_progression_batch", args);
  ASSERT_TRUE(sim) << sim.error();
  EXPECT_EQ((*sim)["total_sessions"], 6);
  ASSERT_FALSE((*sim)["template_curves"].empty());
  EXPECT_FALSE((*sim)["template_curves"][0]["points"].empty());

  auto refused =
      route("generate_progression_batch", {{"generated_base", base().string()}, {"class_id", "9Z"}, {"period_index", 0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Classe 9Z introuvable");
  EXPECT_TRUE(broadcasts.empty());

  auto gen = route("generate_progression_batch", args);
  ASSERT_TRUE(gen) << gen.error();
  EXPECT_EQ(*gen, json::parse(R"({"sessionsCreated":9,"errors":[]})"));
  EXPECT_TRUE(events().empty());  // the shell's listeners hear of a page's batch only
  app_.unlisten(l);
  std::lock_guard lock(m_);
  EXPECT_EQ(broadcasts, std::vector<json>{json::parse(
                            R"({"type":"event","event":"database-changed",)"
                            R"("data":{"class_id":"6A","period_index":0,"sessions_created":9}})")});
}

TEST(SessionQuestion, AThemeMetadataBlockIsStoredAsTheThemeName) {
  // The template's theme section holds categorie, theme_court and theme: the stored question names
  // the theme, as every list and analysis shows it.
  const auto folder = vz::test::fixtures_dir() / "ui-generator" / "inputs";
  auto q = vz::planning_batch::draw_session_question("6eme/Nombres/Calcul/addition_entiers.sty", folder, "07_09_2026", 0);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->theme, "Addition d'entiers");
  EXPECT_EQ(q->prompt, "template:6eme/Nombres/Calcul/addition_entiers.sty");
}

TEST_F(BatchTest, MonthlyFileThatDoesNotReadIsKept) {
  fs::create_directories(base() / "6eme" / "database");
  vz::test::write_file(base() / "6eme" / "database" / "database_2025_09.json", "{ broken");
  auto r = ok("generate_progression_batch", gen_args("6A", 0));
  EXPECT_EQ(r["sessionsCreated"], 0);
  EXPECT_EQ(r["errors"].size(), 9u);
  EXPECT_EQ(vz::test::read_file(base() / "6eme" / "database" / "database_2025_09.json"), "{ broken");
}

TEST_F(BatchTest, GenerationAndSavesInTheSameMonthAllLand) {
  // The generator saves series of 6A into the month file that the generation rewrites session by
  // session: every write holds the file's lock, so none is lost.
  constexpr int kSaves = 20;
  fs::create_directories(base() / "6eme");
  auto saves = std::async(std::launch::async, [&] {
    int ok = 0;
    for (int i = 0; i < kSaves; ++i) {
      vz::models::QuestionSetDto set{"6A", "16_09_2025", {vz::models::SingleQuestionDto{"T", "E" + std::to_string(i), "R", "", "", {}}}};
      ok += vz::questions::save_question_set(set, base().string(), std::nullopt).has_value();
    }
    return ok;
  });
  auto r = ok("generate_progression_batch", gen_args("6A", 0));
  EXPECT_EQ(saves.get(), kSaves);
  EXPECT_EQ(r["sessionsCreated"], 9);
  auto db = database("09");
  EXPECT_EQ(db.size(), 9u + kSaves);
  std::set<std::string> statements;
  for (auto& [id, set] : db.items())
    if (set["date"] == "16_09_2025") statements.insert(set["questions"]["question1"]["enonce"].get<std::string>());
  EXPECT_EQ(statements.size(), static_cast<std::size_t>(kSaves));
}

TEST_F(BatchTest, BasketStatistics) {
  struct Case {
    json extra;
    std::string status, message;
    double avg;
    int max;
  };
  // 9 sessions, 4 templates.
  const Case cases[] = {
      {json::object(), "warning",
       "Panier trop lourd : 6.8 vues/template (objectif : 7). Maximum recommande : 3 templates.", 6.8, 3},
      {{{"targetViews", 6}}, "ok", "Panier équilibré : 6.8 vues/template (objectif : 6).", 6.8, 4},
      {{{"targetViews", 0}, {"templatesPerSession", 0}}, "ok", "Panier équilibré : 6.8 vues/template (objectif : 0).", 6.8, 0},
      {{{"templatesPerSession", 2}}, "warning",
       "Panier trop lourd : 4.5 vues/template (objectif : 7). Maximum recommande : 2 templates.", 4.5, 2},
  };
  for (const auto& c : cases) {
    json args = {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0}};
    args.update(c.extra);
    auto s = ok("compute_basket_stats", args);
    EXPECT_EQ(s["status"], c.status) << c.extra;
    EXPECT_EQ(s["message"], c.message) << c.extra;
    EXPECT_DOUBLE_EQ(s["avg_views"].get<double>(), c.avg) << c.extra;
    EXPECT_EQ(s["max_templates"], c.max) << c.extra;
    EXPECT_EQ(s["num_sessions"], 9);
    EXPECT_EQ(s["distinct_themes"], 0);
  }
  auto s = ok("compute_basket_stats", {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0}});
  EXPECT_EQ(s["theme_warning"],
            "Le panier ne contient que 0 thème(s) distinct(s). Au moins 3 thèmes différents sont recommandés pour "
            "éviter les répétitions dans chaque série de 3.");
  auto empty = ok("compute_basket_stats", {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 2}});
  EXPECT_EQ(empty["status"], "empty");
  EXPECT_TRUE(empty["theme_warning"].is_null());
}

TEST_F(BatchTest, RetentionAnalysisComputedThenLoaded) {
  json args = {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0}};
  auto [had, none] = invoke("load_retention_analysis", args);
  EXPECT_TRUE(had);
  EXPECT_TRUE(none.is_null());
  auto computed = ok("compute_retention_analysis", args);
  EXPECT_EQ(computed["total_sessions"], 0);
  EXPECT_EQ(ok("load_retention_analysis", args), computed);
  ok("generate_progression_batch", gen_args("6A", 0));
  auto after = ok("compute_retention_analysis", args);
  EXPECT_EQ(after["total_sessions"], 6);
  auto beyond = invoke("load_retention_analysis", {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 9}});
  EXPECT_TRUE(beyond.first && beyond.second.is_null());
  EXPECT_EQ(error("load_retention_analysis", {{"generatedBase", base().string()}, {"classId", "9Z"}, {"periodIndex", 0}}),
            "Classe 9Z introuvable");
}

}  // namespace
