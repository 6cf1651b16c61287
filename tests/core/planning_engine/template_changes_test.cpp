// Series drawn from a template that changed since: the recorded hash when the batch wrote one, the
// text the series holds for series written before that record existed; hand-written series never.
#include "core/planning_engine/template_changes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/models/monthly_database.hpp"
#include "core/models/planning.hpp"
#include "tests/support/planning_fixture.hpp"
#include "tests/support/support.hpp"

namespace vz::planning_engine {
namespace {

namespace fs = std::filesystem;

TEST(TemplateChanges, RecordedHashElseTheSeriesTextAndNeverHandWritten) {
  test::TempDir tmp;
  const fs::path base = tmp.path() / "zr", templates = tmp.path() / "templates";
  test::write_file(base / "planning.json", test::december_class_planning(nlohmann::json::array({"a.sty"})).dump(2));
  const std::string mended = "mended template";
  test::write_file(templates / "a.sty", mended);

  auto drawn = [](const std::string& statement) {
    return models::SingleQuestionDto{"t", statement, "r", "d", "template:a.sty", std::string("a.sty")};
  };
  models::MonthlyDatabase db;
  // Drawn from the file as it is now: unchanged.
  db["ZR_03_12_2026_4a"] = {"4a", "03_12_2026", {{"question1", drawn("x")}}, std::string(models::kOriginBatch),
                            std::map<std::string, std::string>{{"a.sty", template_text_hash(mended)}}};
  // Drawn from another text of the file: changed.
  db["ZR_10_12_2026_4a"] = {"4a", "10_12_2026", {{"question1", drawn("y")}}, std::string(models::kOriginBatch),
                            std::map<std::string, std::string>{{"a.sty", template_text_hash("old")}}};
  // Written by hand from the template's text: the teacher's, never "changed".
  db["ZR_17_12_2026_4a"] = {"4a", "17_12_2026", {{"question1", drawn("z")}}, std::string(models::kOriginGenerator), {}};
  const fs::path month = base / "4eme" / "database" / "database_2026_12.json";
  test::write_file(month, models::write_monthly_database(db));
  const auto series = [&] {
    auto cfg = models::load_planning_file(base / "planning.json");
    EXPECT_TRUE(cfg) << cfg.error();
    return models::class_series(*cfg, "4a", cfg->classes.at("4a"));
  }();
  const auto first = *models::parse_session_date("01_12_2026"), last = *models::parse_session_date("18_12_2026");
  auto dates = [&] {
    std::vector<std::string> out;
    for (const auto& c : changed_template_sessions(base, series, first, last, templates)) {
      out.push_back(models::format_session_date(c.date));
      EXPECT_EQ(c.templates, std::vector<std::string>{"a.sty"});
    }
    return out;
  };
  EXPECT_EQ(dates(), std::vector<std::string>{"10_12_2026"});

  // A series of an older version: no record, the prompts say batch-made; its text decides. It holds
  // what was drawn from the template; a file only touched since is no change, an edit is, even one
  // made before the month file was last written.
  const std::string tpl = "30\n%%\n\\def\\a{1<=x<10 int}\n%%\n%court\nCalculer $\\a \\times 3$\n%%\n%help\nOn multiplie.\n%%\n%qcm\n%%\n$\\a \\times 3$\n%%\nCalcul";
  test::write_file(templates / "a.sty", tpl);
  db["ZR_03_12_2026_4a"] = {"4a", "03_12_2026",
                            {{"question1", {"Calcul", "%version 1 - Court\n\t\\def\\a{4}\n\tCalculer $\\a \\times 3$",
                                            "\\def\\a{4}$\\a \\times 3$", "%version 1 - A completer\n\t\\def\\a{4}\n\tOn multiplie.",
                                            "template:a.sty", std::string("a.sty")}}},
                            std::nullopt, std::nullopt};
  test::write_file(month, models::write_monthly_database(db));
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(month, now - std::chrono::hours(1));
  fs::last_write_time(templates / "a.sty", now);  // touched after the series was written
  EXPECT_EQ(dates(), std::vector<std::string>{"10_12_2026"});
  std::string edited = tpl;
  edited.replace(edited.find("Calculer $\\a \\times 3$"), 22, "Calculer $\\a \\times 4$");
  test::write_file(templates / "a.sty", edited);
  fs::last_write_time(templates / "a.sty", now - std::chrono::hours(2));  // edited before the month file's last write
  EXPECT_EQ(dates(), (std::vector<std::string>{"03_12_2026", "10_12_2026"}));
  // Without the templates folder the relative identifier is found nowhere: nothing is said changed.
  EXPECT_TRUE(changed_template_sessions(base, series, first, last, std::nullopt).empty());
}

// A template is named as the bank shows it: its path below the templates folder without ".sty",
// whether the series names it by that path or by its full path; a file elsewhere by its name.
TEST(TemplateChanges, TemplatesAreNamedByTheirNameInTheBank) {
  test::TempDir tmp;
  const fs::path templates = tmp.path() / "inputs";
  test::write_file(templates / "6eme" / "calcul" / "multiplier.sty", "x");
  EXPECT_EQ(template_bank_name("6eme/calcul/multiplier.sty", templates), "6eme/calcul/multiplier");
  EXPECT_EQ(template_bank_name((templates / "6eme" / "calcul" / "multiplier.sty").string(), templates), "6eme/calcul/multiplier");
  EXPECT_EQ(template_bank_name("/ailleurs/vieux.sty", templates), "vieux");
  EXPECT_EQ(template_bank_name("6eme/calcul/multiplier.sty", std::nullopt), "6eme/calcul/multiplier");
}

}  // namespace
}  // namespace vz::planning_engine
