// A series written again after its PDF was compiled ("Forcer", "Tirer à nouveau", the generator):
// the period's counts and its session list take that PDF for what it is, a session to compile again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/models/question_set.hpp"
#include "core/models/series_pdf.hpp"
#include "tests/app/commands/planning/harness.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = vz::models;
using nlohmann::json;

json stored(const std::string& date, const std::string& statement) {
  return {{"classe", "4a"},
          {"date", date},
          {"questions", {{"question1", {{"theme", "Conversions"}, {"enonce", statement}, {"reponse", "r"},
                                        {"details", ""}, {"prompt", ""}}}}}};
}

TEST(OutdatedPdf, ASeriesWrittenAfterItsPdfCountsAsToCompile) {
  vz::test::TempDir dir;
  const fs::path base = dir.path() / "zr";
  vz::test::write_file(base / "planning.json", vz::test::december_class_planning(json::array({"a.sty"})).dump(2));
  const std::map<std::string, std::string> compiled_from = {
      {"03_12_2026", "51 cm"}, {"10_12_2026", "204 \\times 5"}, {"17_12_2026", "3 h"}};
  json db;
  for (const auto& [date, statement] : compiled_from) {
    db["ZR_" + date + "_4a"] = stored(date, statement);
    const fs::path pdf = base / "4eme" / "pdf" / "2026" / "12" / ("ZR_" + date + "_4a.pdf");
    vz::test::write_file(pdf, "%PDF-1.4");
    auto set = models::read_question_set_json_text(db["ZR_" + date + "_4a"].dump());
    ASSERT_TRUE(set);
    ASSERT_TRUE(models::record_pdf_series(pdf, models::printed_fingerprint(*set)));
  }
  // 10/12 drawn again after the compilation; 17/12's PDF predates the records (kept as compiled).
  db["ZR_10_12_2026_4a"] = stored("10_12_2026", "938 \\times 2");
  fs::remove(models::pdf_series_record(base / "4eme" / "pdf" / "2026" / "12" / "ZR_17_12_2026_4a.pdf"));
  db["ZR_17_12_2026_4a"] = stored("17_12_2026", "4 h");
  vz::test::write_file(base / "4eme" / "database" / "database_2026_12.json", db.dump(2));

  vz::test::PlanningHarness h;
  const json args = {{"generatedBase", base.string()}, {"classId", "4a"}, {"periodIndex", 0}};
  auto count = h.ok("count_period_sessions", args);
  EXPECT_EQ(count["generatedSessions"], 3) << count;
  EXPECT_EQ(count["compiledSessions"], 2) << count;  // "Compiler 1 session(s)", "Continuer" takes it

  auto by_period = h.ok("get_class_sessions_by_period", {{"generatedBase", base.string()}, {"classId", "4a"}});
  std::map<std::string, std::string> status;
  std::map<std::string, bool> outdated;
  for (const auto& p : by_period["periods"])
    for (const auto& s : p["sessions"]) {
      status[s["date"].get<std::string>()] = s["status"].get<std::string>();
      outdated[s["date"].get<std::string>()] = s.value("pdfOutdated", false);
    }
  EXPECT_EQ(status["03_12_2026"], "compiled");
  EXPECT_EQ(status["10_12_2026"], "generated");
  EXPECT_TRUE(outdated["10_12_2026"]);
  EXPECT_EQ(status["17_12_2026"], "compiled");
  EXPECT_FALSE(outdated["03_12_2026"]);
}

// The stored form of a series and the list the generator compiles give one fingerprint; any printed
// text changes it, a question's prompt does not.
TEST(OutdatedPdf, FingerprintOfThePrintedTexts) {
  models::QuestionSetJson set;
  set.questions["question1"] = {"T", "E1", "R1", "", "template:a.sty", std::nullopt};
  set.questions["question2"] = {"T", "E2", "R2", "D2", "", std::nullopt};
  std::vector<models::SingleQuestion> list = {{"E1", "R1", "", "T", "", {}, {}, {}, {}},
                                              {"E2", "R2", "D2", "T", "other", {}, {}, {}, {}}};
  EXPECT_EQ(models::printed_fingerprint(set), models::printed_fingerprint(list));
  auto changed = set;
  changed.questions["question2"].details = "D2 bis";
  EXPECT_NE(models::printed_fingerprint(changed), models::printed_fingerprint(set));
  auto moved = set;
  std::swap(moved.questions["question1"], moved.questions["question2"]);
  EXPECT_NE(models::printed_fingerprint(moved), models::printed_fingerprint(set));
}

}  // namespace
