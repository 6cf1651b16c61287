// Series drawn from a template that changed since: the recorded hash when the batch wrote one, the
// modification times for series written before that record existed; hand-written series never.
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

TEST(TemplateChanges, RecordedHashElseTimesAndNeverHandWritten) {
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

  // A series of an older version: no record, the prompts say batch-made; the times decide.
  db["ZR_03_12_2026_4a"].origin.reset();
  db["ZR_03_12_2026_4a"].drawn_from.reset();
  test::write_file(month, models::write_monthly_database(db));
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(month, now - std::chrono::hours(1));
  fs::last_write_time(templates / "a.sty", now - std::chrono::hours(2));
  EXPECT_EQ(dates(), std::vector<std::string>{"10_12_2026"});  // the template is older than the series
  fs::last_write_time(templates / "a.sty", now);
  EXPECT_EQ(dates(), (std::vector<std::string>{"03_12_2026", "10_12_2026"}));
  // Without the templates folder the relative identifier is found nowhere: nothing is said changed.
  EXPECT_TRUE(changed_template_sessions(base, series, first, last, std::nullopt).empty());
}

}  // namespace
}  // namespace vz::planning_engine
