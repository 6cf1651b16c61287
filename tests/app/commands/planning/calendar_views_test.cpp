// The planning views follow the school calendar of a class's zone: a class without a progression
// follows the zone of the settings ("Paramètres"), and a series stored on a day that is now a holiday
// stays listed where it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/commands/shared/workspace_root.hpp"
#include "core/models/planning.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/school_calendar.hpp"
#include "tests/app/commands/planning/harness.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = vz::models;
using nlohmann::json;
using nlohmann::ordered_json;

class CalendarViews : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(dir_.path());
    vz::shared::set_active_root(root_);
    base_ = root_ / "generated";
    fs::create_directories(base_);
  }
  void TearDown() override { vz::shared::reset_active_root_for_tests(); }

  void settings_zone(const std::string& zone) {
    vz::test::write_file(root_ / "config" / "settings-dashboard.json",
                         json{{"zr_school_zone", zone}, {"zr_school_year", "2024-2025"}}.dump(2));
  }
  void planning(const json& doc) { vz::test::write_file(base_ / "planning.json", doc.dump(2)); }
  json args(json extra = json::object()) {
    extra["generatedBase"] = base_.string();
    return extra;
  }
  // totalSessions of each class, as "Progression globale" reads them.
  std::map<std::string, std::uint32_t> totals() {
    std::map<std::string, std::uint32_t> out;
    const auto status = h_.ok("get_planning_status", args());
    for (const auto& c : status["classes"])
      out[c["classId"].get<std::string>()] = c["totalSessions"].get<std::uint32_t>();
    return out;
  }

  vz::test::TempDir dir_;
  fs::path root_, base_;
  vz::test::PlanningHarness h_;
};

json year_class(const char* level, std::optional<std::string> progression) {
  json c = {{"label", level}, {"level", level}, {"schedule", json::array({json::array({"lun", 1}), json::array({"jeu", 2})})},
            {"validity", json::array({"01_09_2024", "04_07_2025"})}};
  if (progression) c["progression_id"] = *progression;
  return c;
}

json progression(const std::string& id, const std::string& zone) {
  json periods = json::array();
  for (const auto& p : models::get_school_periods(zone, "2024-2025"))
    periods.push_back({{"label", p.label}, {"start", p.start}, {"end", p.end}, {"template_ids", json::array()},
                       {"target_sessions", 0}, {"enabled", true}});
  return {{"id", id}, {"class_id", ""}, {"zone", zone}, {"school_year", "2024-2025"}, {"periods", periods}};
}

// A class without a progression counts the sessions of a class whose progression has the settings'
// zone and year, and nothing of its holidays or summer.
TEST_F(CalendarViews, ClassWithoutProgressionCountsTheSettingsZone) {
  planning({{"version", 2},
            {"classes", {{"free", year_class("5eme", std::nullopt)}, {"zoneA", year_class("5eme", "pA")},
                         {"zoneB", year_class("5eme", "pB")}}},
            {"reuse_rules", json::array()},
            {"progressions", {{"pA", progression("pA", "A")}, {"pB", progression("pB", "B")}}}});
  auto t = totals();
  // Two weekly slots over 1 September to 4 July, holidays left out: 68 in zone A, 66 in zone B, far
  // below the 82 Mondays and Thursdays of the whole validity that are no public holiday.
  ASSERT_GT(t["zoneA"], 50u);
  EXPECT_LT(t["zoneA"], 80u);
  EXPECT_NE(t["zoneA"], t["zoneB"]);  // 2024-2025: zones A and B have their holidays at other weeks
  // No settings written yet: the settings' default zone, A.
  EXPECT_EQ(t["free"], t["zoneA"]);
  for (const std::string zone : {"B", "A"}) {
    SCOPED_TRACE(zone);
    settings_zone(zone);
    t = totals();
    EXPECT_EQ(t["free"], t["zone" + zone]);
    auto one = h_.ok("get_class_planning_status", args({{"classId", "free"}}));
    EXPECT_EQ(one["totalSessions"], t["zone" + zone]);
    EXPECT_EQ(h_.ok("get_class_session_details", args({{"classId", "free"}}))["total"], t["zone" + zone]);
  }
}

// A zone A series made for Monday 24 February 2025 (a school day in the table before it was mended,
// the first Monday of zone A's winter holiday now) stays listed and openable where it is.
TEST_F(CalendarViews, SeriesStoredOnANowHolidayStaysListed) {
  // The progression saved before the mend: its fourth period starts on 24 February.
  json prog = progression("p6", "A");
  prog["periods"][2]["end"] = "07_02_2025";
  prog["periods"][3]["start"] = "24_02_2025";
  prog["periods"][3]["end"] = "04_04_2025";
  json cls = year_class("6eme", "p6");
  cls["schedule"] = json::array({json::array({"lun", 1})});
  planning({{"version", 2}, {"classes", {{"6A", cls}}}, {"reuse_rules", json::array()}, {"progressions", {{"p6", prog}}}});
  vz::test::write_file(base_ / "6eme" / "database" / "database_2025_02.json",
                       json{{"ZR_24_02_2025_6A",
                             {{"classe", "6A"}, {"date", "24_02_2025"},
                              {"questions", {{"question1", {{"theme", "Fractions"}, {"enonce", "Calculer"}, {"reponse", "1"},
                                                            {"details", ""}, {"prompt", "template:t.sty"}}}}}}}}
                           .dump(2));
  auto dates_of = [](const ordered_json& rows) {
    std::map<std::string, std::string> out;
    for (const auto& r : rows) out[r["date"].get<std::string>()] = r["status"].get<std::string>();
    return out;
  };
  const auto details = dates_of(h_.ok("get_class_session_details", args({{"classId", "6A"}}))["sessions"]);
  ASSERT_EQ(details.count("24_02_2025"), 1u);
  EXPECT_EQ(details.at("24_02_2025"), "generated");
  EXPECT_EQ(details.count("03_03_2025"), 0u);  // a holiday Monday without a series is no session
  EXPECT_EQ(details.count("10_03_2025"), 1u);  // classes resume
  const auto by_period = h_.ok("get_class_sessions_by_period", args({{"classId", "6A"}}));
  EXPECT_EQ(dates_of(by_period["periods"][3]["sessions"]).at("24_02_2025"), "generated");

  // Openable: the one answer to "the series of this class on this date" finds it.
  auto cfg = models::load_planning_file(base_ / "planning.json");
  ASSERT_TRUE(cfg);
  const auto series = models::class_series(*cfg, "6A", cfg->classes.at("6A"));
  models::MonthFiles files(base_);
  auto found = models::date_series(files, series, models::SessionDate{2025, 2, 24});
  EXPECT_EQ(found.fill, models::SeriesFill::Own);
  EXPECT_EQ(found.id, "ZR_24_02_2025_6A");
}

}  // namespace
