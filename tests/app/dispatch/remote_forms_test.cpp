// The remote control and the page called with the arguments their callers send, and the answers
// those callers read: a forced generation, the layouts of a teacher's models, a generated base that
// is empty or relative, month files as teachers' machines leave them (a question without "prompt",
// a file saved in Latin-1, one that does not read) through every screen that reads them, and a class
// test whose count is what its preview gives.
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "tests/support/command_call.hpp"
#include "tests/support/support.hpp"

namespace vz::dispatch {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

Registry& registry() {
  static Registry r;
  static std::once_flag once;
  std::call_once(once, [] { vz::modules::register_all(r); });
  return r;
}

class RemoteForms : public ::testing::Test {
 protected:
  void SetUp() override {
    registry();
    fs::copy(test::fixtures_dir() / "batch" / "base", base(), fs::copy_options::recursive);
  }
  fs::path base() const { return dir_.path() / "base"; }
  std::string templates() const { return (test::fixtures_dir() / "templates").string(); }

  // A remote method: its answer, or its error text.
  Outcome remote(const std::string& method, json args) {
    std::promise<Outcome> done;
    route_command(registry(), method, std::move(args), app_, [&done](Outcome o) { done.set_value(std::move(o)); });
    auto o = done.get_future().get();
    app_.drain();
    return o;
  }
  // A page command: whether it succeeded, and its answer (compact JSON text read back).
  std::pair<bool, json> page(const std::string& name, json args) {
    auto a = test::call_command(app_, registry(), name, std::move(args));
    json v = a.value;
    if (a.ok && v.is_string()) {
      auto text = v.get<std::string>();
      if (!text.empty() && (text.front() == '{' || text.front() == '[')) v = json::parse(text);
    }
    return {a.ok, v};
  }
  // The teacher's own series for Thursday 11/09/2025, saved from the generator over the batch's.
  void save_hand_written() {
    const json set = {{"classe", "6A"},
                      {"date", "11_09_2025"},
                      {"questions", json::array({{{"theme", "Fractions"}, {"enonce", "Écrite à la main"},
                                                  {"reponse", "1"}, {"details", ""}, {"prompt", ""}}})}};
    auto [ok, v] = page("save_question_set",
                        {{"basePath", base().string()}, {"questionSet", set}, {"overrideZrId", "ZR_11_09_2025_6A"}});
    ASSERT_TRUE(ok) << v.dump();
  }
  std::string hand_statement() {
    auto text = test::read_file(base() / "6eme" / "database" / "database_2025_09.json");
    return json::parse(text)["ZR_11_09_2025_6A"]["questions"]["question1"]["enonce"].get<std::string>();
  }

  test::TempDir dir_;
  base::AppHandle app_{base::AppHandle::Options{test::source_dir() / "resources", 1}};
};

// "Forcer" from a remote caller that sends only force: every session of the period is drawn again,
// the hand-written one included; the page says what the teacher chose, and keeps it when told.
TEST_F(RemoteForms, ForceRegeneratesEverySessionUnlessTheCallerKeepsHandWrittenOnes) {
  const json remote_args = {{"generated_base", base().string()}, {"class_id", "6A"}, {"period_index", 0},
                            {"templates_folder", templates()}};
  auto first = remote("generate_progression_batch", remote_args);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["sessionsCreated"], 9);

  struct Case {
    const char* road;
    json extra;  // besides force: true
    json answer;
    bool hand_kept;
  } cases[] = {
      {"remote", json::object(), json::parse(R"({"sessionsCreated":9,"errors":[]})"), false},
      {"remote", {{"replace_hand_written", false}}, json::parse(R"({"sessionsCreated":8,"errors":[],"keptHandWritten":1})"), true},
      {"page", {{"replaceHandWritten", false}}, json::parse(R"({"sessionsCreated":8,"errors":[],"keptHandWritten":1})"), true},
      {"page", {{"replaceHandWritten", true}}, json::parse(R"({"sessionsCreated":9,"errors":[]})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road) + " " + c.extra.dump());
    ASSERT_NO_FATAL_FAILURE(save_hand_written());
    json answer;
    if (std::string(c.road) == "remote") {
      json args = remote_args;
      args["force"] = true;
      args.update(c.extra);
      auto r = remote("generate_progression_batch", args);
      ASSERT_TRUE(r) << r.error();
      answer = *r;
    } else {
      json args = {{"generatedBase", base().string()}, {"classId", "6A"}, {"periodIndex", 0},
                   {"templatesFolder", templates()}, {"force", true}};
      args.update(c.extra);
      auto [ok, v] = page("generate_progression_batch", args);
      ASSERT_TRUE(ok) << v.dump();
      answer = v;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(hand_statement() == "Écrite à la main", c.hand_kept);
  }
}

// A teacher's copies of modele_ZR.tex named after a layout list with that layout, on both roads,
// and the workshop's inspection says the same.
TEST_F(RemoteForms, AModelsLayoutComesFromItsName) {
  const fs::path models = dir_.path() / "modeles";
  fs::create_directories(models);
  const std::string zr = test::read_file(test::source_dir() / "resources" / "templates" / "modele_ZR.tex");
  const std::map<std::string, std::string> expected = {
      {"mon_diaporama", "diaporama"}, {"revelation_4e", "revelation"}, {"Questionnaire_Enum_6e", "questionnaire_enum"},
      {"devoir_maison", "classic"}};
  for (const auto& [stem, kind] : expected) test::write_file(models / (stem + ".tex"), zr);

  auto kinds = [](const json& list) {
    std::map<std::string, std::string> out;
    for (const auto& m : list) out[m["name"].get<std::string>()] = m["kind"].get<std::string>();
    return out;
  };
  auto listed = remote("list_latex_templates", {{"folder", models.string()}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(kinds(*listed), expected);
  auto [ok, shown] = page("list_latex_templates", {{"folder", models.string()}});
  ASSERT_TRUE(ok) << shown.dump();
  EXPECT_EQ(kinds(shown), expected);
  for (const auto& [stem, kind] : expected) {
    auto [good, inspection] = page("inspect_tex_model", {{"templatePath", (models / (stem + ".tex")).string()}});
    ASSERT_TRUE(good) << inspection.dump();
    EXPECT_EQ(inspection["detectedKind"], kind) << stem;
  }
}

// The generated base of a period generation: empty, it answers the planning commands' own text on
// both roads; relative, it is the folder it names when that exists, and refused when it names nothing.
TEST_F(RemoteForms, GeneratedBaseEmptyOrRelative) {
  const fs::path cwd = fs::current_path();
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  struct Back {
    fs::path to;
    ~Back() { (void)!::chdir(to.c_str()); }
  } back{cwd};
  struct Case {
    std::string base;
    std::optional<std::string> refusal;  // none: the generation runs
  } cases[] = {
      {"", "Chemin invalide '' : Chemin vide"},
      {"base", std::nullopt},
      {"./base", std::nullopt},
      {"absent/gen", "Chemin invalide 'absent/gen' : Chemin invalide : un chemin absolu est attendu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.base + "'");
    auto r = remote("generate_progression_batch", {{"generated_base", c.base}, {"class_id", "6A"}, {"period_index", 0},
                                                   {"templates_folder", templates()}, {"force", true}});
    auto [ok, v] = page("generate_progression_batch", {{"generatedBase", c.base}, {"classId", "6A"}, {"periodIndex", 0},
                                                       {"templatesFolder", templates()}, {"force", true}});
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.refusal);
      EXPECT_FALSE(ok);
      EXPECT_EQ(v, *c.refusal);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["sessionsCreated"], 9);
      ASSERT_TRUE(ok) << v.dump();
      EXPECT_EQ(v["sessionsCreated"], 9);
    }
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "absent"));
}

std::string question(const std::string& theme, const std::string& statement, bool with_prompt = true) {
  std::string q = R"({"theme":")" + theme + R"(","enonce":")" + statement + R"(","reponse":"r","details":"")";
  if (with_prompt) q += R"(,"prompt":"")";
  return q + "}";
}
std::string series(const std::string& id, const std::string& date, const std::string& questions) {
  return "\"" + id + R"(":{"classe":"6A","date":")" + date + R"(","questions":{)" + questions + "}}";
}

// One reading of a month file for every reader: the session views, the history's dates, the load,
// the check before a save, the class test's count and preview all see the series of a file whose
// question has no "prompt" and of a file saved in Latin-1, and a file that does not read hides neither.
TEST_F(RemoteForms, MonthFilesReadTheSameForEveryReader) {
  const fs::path db = base() / "6eme" / "database";
  test::write_file(db / "database_2025_09.json",
                   "{" + series("ZR_11_09_2025_6A", "11_09_2025", "\"question1\":" + question("Calcul", "Sans note", false)) + "}");
  // "Géométrie" and "Périmètre" as a Windows editor writes them: é is the byte E9.
  test::write_file(db / "database_2025_10.json",
                   "{" + series("ZR_02_10_2025_6A", "02_10_2025", "\"question1\":" + question("G\xe9om\xe9trie", "P\xe9rim\xe8tre")) + "}");
  test::write_file(db / "database_2025_11.json", "{pas du json");
  const std::string gb = base().string();

  auto [viewed, details] = page("get_class_session_details", {{"generatedBase", gb}, {"classId", "6A"}});
  ASSERT_TRUE(viewed) << details.dump();
  std::map<std::string, std::string> status;
  for (const auto& row : details["sessions"]) status[row["date"].get<std::string>()] = row["status"].get<std::string>();
  EXPECT_EQ(status["11_09_2025"], "generated");
  EXPECT_EQ(status["02_10_2025"], "generated");

  for (const auto& [month, date] : {std::pair{"09", "11_09_2025"}, std::pair{"10", "02_10_2025"}}) {
    auto [listed, dates] = page("list_available_dates", {{"generatedBase", gb}, {"classe", "6A"}, {"year", "2025"}, {"month", month}});
    ASSERT_TRUE(listed) << dates.dump();
    EXPECT_NE(dates.dump().find(date), std::string::npos) << dates.dump();
    auto [loaded, set] = page("load_question_set_from_database", {{"generatedBase", gb}, {"classe", "6A"}, {"date", date}});
    ASSERT_TRUE(loaded) << set.dump();
    ASSERT_EQ(set["questions"].size(), 1u) << set.dump();
    EXPECT_EQ(set["questions"][0]["enonce"], std::string(month) == "09" ? "Sans note" : "Périmètre");
    EXPECT_EQ(set["questions"][0]["prompt"], "");
    // The check before a save over the series finds its entry in the month file.
    auto [checked, paths] = page("check_destination_paths", {{"generatedBase", gb}, {"classe", "6A"}, {"date", date}});
    ASSERT_TRUE(checked) << paths.dump();
    EXPECT_EQ(paths["files"][2]["fileType"], "json");
    EXPECT_EQ(paths["files"][2]["exists"], true) << paths.dump();
    EXPECT_EQ(paths["hasCollision"], true);
  }

  const json window = {{"generatedBase", gb}, {"questionsBase", gb}, {"classe", "6A"},
                       {"dateMin", "01_09_2025"}, {"dateMax", "30_11_2025"}, {"questionCount", 2}};
  auto [counted, count] = page("count_evaluation_questions", window);
  ASSERT_TRUE(counted) << count.dump();
  EXPECT_EQ(count["estimatedIndividualQuestions"], 2) << count.dump();
  auto [previewed, preview] = page("preview_evaluation_questions", window);
  ASSERT_TRUE(previewed) << preview.dump();
  std::set<std::string> statements;
  for (const auto& q : preview["questions"]) statements.insert(q["enonce"].get<std::string>());
  EXPECT_EQ(statements, (std::set<std::string>{"Sans note", "Périmètre"})) << preview.dump();
  // The file that does not read is as it was.
  EXPECT_EQ(test::read_file(db / "database_2025_11.json"), "{pas du json");
}

// Two series drawn from one template share a statement: the count says two questions, and every
// preview of two questions gives two, never the same statement twice.
TEST_F(RemoteForms, ClassTestCountIsWhatThePreviewGives) {
  test::write_file(base() / "6eme" / "database" / "database_2025_09.json",
                   "{" + series("ZR_04_09_2025_6A", "04_09_2025", "\"question1\":" + question("Calcul", "Calculer 3 fois 4")) + "," +
                       series("ZR_11_09_2025_6A", "11_09_2025", "\"question1\":" + question("Calcul", "Calculer 3 fois 4")) + "," +
                       series("ZR_18_09_2025_6A", "18_09_2025", "\"question1\":" + question("Aires", "Aire du carré")) + "}");
  const json window = {{"generatedBase", base().string()}, {"questionsBase", base().string()}, {"classe", "6A"},
                       {"dateMin", "01_09_2025"}, {"dateMax", "30_09_2025"}, {"questionCount", 2}};
  auto [counted, count] = page("count_evaluation_questions", window);
  ASSERT_TRUE(counted) << count.dump();
  EXPECT_EQ(count["estimatedIndividualQuestions"], 2);
  for (int i = 0; i < 30; ++i) {
    auto [ok, preview] = page("preview_evaluation_questions", window);
    ASSERT_TRUE(ok) << preview.dump();
    ASSERT_EQ(preview["questions"].size(), 2u) << preview.dump();
    EXPECT_NE(preview["questions"][0]["enonce"], preview["questions"][1]["enonce"]);
    EXPECT_FALSE(preview.contains("warning") && preview["warning"].is_string()) << preview.dump();
  }
}

}  // namespace
}  // namespace vz::dispatch
