// The planning views over a whole school year of several classes read each month file once per
// call. Their answers must stay those of the plain rule, one file read per session: here a
// straightforward per-session reference, written from the rules, is compared with the commands on a
// seeded random year (classes sharing a level folder, two slots on one day, reuse rules to a class
// and to a bare folder, blank and foreign series, a malformed month, PDFs of some dates).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/commands/planning/planning.hpp"
#include "core/models/planning.hpp"
#include "core/models/planning_scans.hpp"
#include "core/models/school_calendar.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/util/time.hpp"
#include "core/util/civil_date.hpp"
#include "tests/app/commands/planning/harness.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = vz::models;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kMonthNames[] = {"Janvier", "Fevrier", "Mars",      "Avril",   "Mai",      "Juin",
                                       "Juillet", "Aout",    "Septembre", "Octobre", "Novembre", "Decembre"};

struct YearBase {
  vz::test::TempDir dir;
  fs::path base;

  explicit YearBase(unsigned seed) {
    base = fs::canonical(dir.path());
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    const json planning = json::parse(R"({
      "version": 2,
      "classes": {
        "6A": {"label": "6eme A", "level": "6eme", "color": "#112233", "progression_id": "p6",
               "schedule": [["lun", 1], ["lundi", 2], ["mer", 3], ["ven", 4]],
               "validity": ["01_09_2025", "03_07_2026"]},
        "6B": {"label": "6eme B", "level": "6eme", "subfolder": "6B",
               "schedule": [["mar", 1], ["jeu", 2], ["ven", 3]], "validity": ["01_09_2025", "03_07_2026"]},
        "5A": {"label": "5eme A", "level": "5eme", "schedule": [["Lundi", 1], ["mar", 2], ["jeu", 3]],
               "validity": ["15_09_2025", "30_05_2026"]},
        "4B": {"label": "4eme B", "level": "4eme", "schedule": [["mer", 1], ["sam", 2]],
               "validity": ["01_09_2025", "31_12_2025"]},
        "3Z": {"label": "bad", "level": "3eme", "schedule": [["lun", 1]], "validity": ["01_09_2025", "31_02_2026"]}
      },
      "reuse_rules": [
        {"target_class": "6B", "target_day": "ven", "target_slot": 3, "source_class": "6A", "source_day": "ven", "source_slot": 4},
        {"target_class": "6B", "target_day": "ven", "target_slot": 3, "source_class": "5A", "source_day": "lun", "source_slot": 1},
        {"target_class": "5A", "target_day": "mar", "target_slot": 2, "source_class": "partage", "source_day": "mar", "source_slot": 1},
        {"target_class": "4B", "target_day": "mer", "target_slot": 1, "source_class": "6A", "source_day": "mer", "source_slot": 3}
      ],
      "progressions": {
        "p6": {"id": "p6", "class_id": "6A", "zone": "A", "school_year": "2025-2026", "periods": [
          {"label": "P1", "start": "01_09_2025", "end": "17_10_2025", "template_ids": [], "target_sessions": 1, "enabled": true},
          {"label": "P2", "start": "03_11_2025", "end": "31_02_2025", "template_ids": [], "target_sessions": 1, "enabled": true},
          {"label": "P3", "start": "05_01_2026", "end": "03_04_2026", "template_ids": [], "target_sessions": 1, "enabled": true},
          {"label": "P4", "start": "20_04_2026", "end": "03_07_2026", "template_ids": [], "target_sessions": 1, "enabled": true}
        ]}
      }
    })");
    vz::test::write_file(base / "planning.json", planning.dump(2));

    // Month files of every folder, September to July: series of random dates, some blank, some of
    // another class, numbered second series, a few with a suffix.
    const char* themes[] = {"Fractions", "Aires", "Volumes", "Angles", " ", "", "Calcul", "aires"};
    const char* folders[] = {"6eme", "5eme", "4eme", "partage"};
    for (const char* folder : folders) {
      for (int k = 0; k < 11; ++k) {
        const int year = k < 4 ? 2025 : 2026;
        const unsigned month = static_cast<unsigned>(k < 4 ? 9 + k : k - 3);
        const fs::path file = base / folder / "database" /
                              ("database_" + std::to_string(year) + "_" + (month < 10 ? "0" : "") +
                               std::to_string(month) + ".json");
        if (chance(10)) continue;  // no file for that month
        if (chance(8)) {
          vz::test::write_file(file, R"({"ZR_01_10_2025_6A": {"classe": "6A", "date": )");  // cut short
          continue;
        }
        json db = json::object();
        for (unsigned day = 1; day <= 31; ++day) {
          if (!models::parse_session_date(std::to_string(day) + "_" + std::to_string(month) + "_" + std::to_string(year)))
            continue;
          if (!chance(45)) continue;
          const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + "_" + (month < 10 ? "0" : "") +
                                   std::to_string(month) + "_" + std::to_string(year);
          const int series = 1 + static_cast<int>(rng() % 2);
          for (int n = 1; n <= series; ++n) {
            std::string classe = chance(20) ? std::string("") : chance(50) ? std::string(folder) : std::string("6B");
            std::string id = (n == 1 ? "ZR_" : "ZR" + std::to_string(n) + "_") + date +
                             (chance(30) ? "_" + (classe.empty() ? std::string("x") : classe) : std::string());
            json questions = json::object();
            const int count = 1 + static_cast<int>(rng() % 5);
            const bool blank = chance(15);
            for (int q = 1; q <= count; ++q)
              questions["question" + std::to_string(q)] = {{"theme", themes[rng() % 8]},
                                                           {"enonce", blank ? "  " : "Enonce " + std::to_string(q)},
                                                           {"reponse", "r"}, {"details", ""},
                                                           {"prompt", "template:t" + std::to_string(rng() % 4) + ".sty"}};
            // A stored date that differs from the identifier's now and then (themes follow either).
            std::string stored = chance(10) ? std::to_string(day) + "_" + std::to_string(month) + "_" + std::to_string(year)
                                            : date;
            db[id] = {{"classe", classe}, {"date", stored}, {"questions", questions}};
          }
        }
        vz::test::write_file(file, db.dump(2));
        // Compiled PDFs for some of the dates.
        for (auto it = db.begin(); it != db.end(); ++it) {
          if (!chance(40)) continue;
          const std::string date = it.value()["date"];
          const char* name = chance(50) ? "6A" : chance(50) ? "6B" : folder;
          const fs::path pdf = base / folder / "pdf" / std::to_string(year) / ((month < 10 ? "0" : "") + std::to_string(month)) /
                               ("ZR_" + date + "_" + name + ".pdf");
          vz::test::write_file(pdf, "%PDF-1.4");
        }
      }
    }
  }
};

// ---------------------------------------------------------------- the per-session reference

// The source of the first reuse rule naming the session, when it has a filled series of the date:
// the session is then the class's, with the source's series and PDF.
struct ReusedFrom {
  std::string folder, pdf_name;
  models::ClassSets owner;
};
std::optional<ReusedFrom> reused_from(const fs::path& base, const models::PlanningConfig& cfg, const std::string& id,
                                      const models::ClassSession& s) {
  for (const auto& r : cfg.reuse_rules) {
    if (r.target_class != id || r.target_day != s.day || r.target_slot != s.slot) continue;
    auto src = cfg.classes.find(r.source_class);
    ReusedFrom from = src != cfg.classes.end()
                          ? ReusedFrom{src->second.level, models::class_pdf_name(r.source_class, src->second),
                                       models::ClassSets::of(r.source_class, src->second)}
                          : ReusedFrom{r.source_class, r.source_class, models::ClassSets::named(r.source_class, r.source_class)};
    if (!models::is_session_generated(base, from.folder, s.date, from.owner)) return std::nullopt;
    return from;
  }
  return std::nullopt;
}

// Whether the class's own filled series of the date hold one written in the generator: only such a
// series wins over the source's on a slot a reuse rule serves (batch-made ones are set aside).
bool own_hand_written(const fs::path& base, const models::ClassConfig& cls, const models::ClassSets& owner,
                      const models::SessionDate& d) {
  const std::string date = models::format_session_date(d);
  for (const auto& [sid, set] : models::read_class_month_sets(base, cls.level, d, d, owner))
    if (sid.find(date) != std::string::npos && models::is_filled_series(set) &&
        models::series_origin(set) == models::SeriesOrigin::Hand)
      return true;
  return false;
}

vz::planning::ClassPlanningStatus reference_status(const std::string& id, const models::ClassConfig& cls,
                                                   const models::PlanningConfig& cfg, const fs::path& base) {
  vz::planning::ClassPlanningStatus s;
  s.class_id = id;
  s.label = cls.label;
  s.level = cls.level;
  s.color = cls.color.value_or("#95A5A6");
  auto first = models::parse_session_date(cls.validity.start), last = models::parse_session_date(cls.validity.end);
  if (!first || !last) return s;
  // Class days only: the sessions of the zone's school holidays are none to prepare (the settings'
  // zone, A when none is set, for a class without a progression).
  auto sessions = models::enumerate_class_days(cfg, id, cls, *first, *last, "A");
  for (const auto& session : sessions) {
    const auto owner = models::ClassSets::of(id, cls);
    if (models::is_session_generated(base, cls.level, session.date, owner) &&
        (!reused_from(base, cfg, id, session) || own_hand_written(base, cls, owner, session.date))) {
      ++s.completed;
      continue;
    }
    vz::planning::MissingSession m{models::format_session_date(session.date), session.day, session.slot, std::nullopt};
    for (const auto& r : cfg.reuse_rules) {
      if (r.target_class != id || r.target_day != session.day || r.target_slot != session.slot) continue;
      auto src = cfg.classes.find(r.source_class);
      const auto source = src != cfg.classes.end() ? models::ClassSets::of(r.source_class, src->second)
                                                   : models::ClassSets::named(r.source_class, r.source_class);
      if (models::is_session_generated(base, src != cfg.classes.end() ? src->second.level : r.source_class,
                                       session.date, source)) {
        ++s.reused;
        m.date.clear();
      } else {
        m.reuse_from = vz::planning::ReuseSource{r.source_class, r.source_day, r.source_slot};
      }
      break;
    }
    if (!m.date.empty()) s.next_missing.push_back(m);
  }
  s.total = static_cast<std::uint32_t>(sessions.size());
  s.remaining = s.total - s.completed - s.reused;
  s.percent = s.total == 0 ? 0.0f : static_cast<float>(s.completed + s.reused) / static_cast<float>(s.total) * 100.0f;
  return s;
}

// The rows of the slots from first to last on the days `class_day` keeps, and on the other days of
// the slots holding a stored series (a series stays listed where it was made).
template <class ClassDay>
ordered_json reference_rows(const fs::path& base, const models::PlanningConfig& cfg, const std::string& id,
                            const models::ClassConfig& cls, const models::SessionDate& first,
                            const models::SessionDate& last, models::MonthlyDatabase sets, ClassDay class_day) {
  std::vector<models::ClassSession> sessions;
  std::vector<std::string> statuses;
  for (const auto& s : models::enumerate_class_slots(cls, first, last)) {
    const std::string date = models::format_session_date(s.date);
    std::string status = "missing";
    const auto owner = models::ClassSets::of(id, cls);
    const auto from_source = reused_from(base, cfg, id, s);
    if (models::is_session_generated(base, cls.level, s.date, owner) &&
        (!from_source || own_hand_written(base, cls, owner, s.date))) {
      status = models::is_session_compiled(base, cls.level, models::class_pdf_name(id, cls), cls.level, s.date)
                   ? "compiled"
                   : "generated";
    } else if (const auto& from = from_source) {
      // The class's own batch-made series of that date are set aside: their themes are not the session's.
      std::erase_if(sets, [&](const auto& e) { return e.first.find(date) != std::string::npos && models::is_filled_series(e.second); });
      status = models::is_session_compiled(base, from->folder, from->pdf_name, from->folder, s.date) ? "compiled"
                                                                                                     : "generated";
      // Its themes are those of the source's filled series of that date.
      for (const auto& [sid, set] : models::read_class_month_sets(base, from->folder, s.date, s.date, from->owner))
        if (sid.find(date) != std::string::npos && models::is_filled_series(set)) sets.emplace(sid, set);
    }
    if (status == "missing" && !class_day(s.date)) continue;
    sessions.push_back(s);
    statuses.push_back(status);
  }
  ordered_json rows = ordered_json::array();
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    const auto& s = sessions[k];
    const std::string date = models::format_session_date(s.date);
    rows.push_back({{"date", date}, {"dayName", s.day}, {"weekNumber", vz::planning::iso_week(s.date)},
                    {"month", s.date.month}, {"monthName", kMonthNames[s.date.month - 1]}, {"year", s.date.year},
                    {"status", statuses[k]}, {"themes", models::session_themes(sets, date)}});
  }
  return rows;
}

std::uint32_t count(const ordered_json& rows, bool compiled_only) {
  std::uint32_t n = 0;
  for (const auto& r : rows)
    if (compiled_only ? r["status"] == "compiled" : r["status"] != "missing") ++n;
  return n;
}

// Over a progression period: its dates less the days without class in every zone.
bool period_day(const models::SessionDate& d) { return models::is_school_day(d, {}); }

class YearViews : public ::testing::TestWithParam<unsigned> {
 protected:
  // A workspace without settings: the settings' zone is A.
  void SetUp() override { vz::shared::set_active_root(year.dir.path()); }
  void TearDown() override { vz::shared::reset_active_root_for_tests(); }
  YearBase year{GetParam()};
  vz::test::PlanningHarness h;
  json args(json extra = json::object()) {
    extra["generatedBase"] = year.base.string();
    return extra;
  }
  models::PlanningConfig planning() {
    auto cfg = models::load_planning_file(year.base / "planning.json");
    EXPECT_TRUE(cfg) << cfg.error();
    return cfg.value_or(models::PlanningConfig{});
  }
};

TEST_P(YearViews, PlanningStatusMatchesThePerSessionRule) {
  const auto cfg = planning();
  vz::planning::PlanningStatus expected;
  std::uint32_t reused = 0;
  for (const auto& [id, cls] : cfg.classes) {
    auto s = reference_status(id, cls, cfg, year.base);
    expected.total += s.total;
    expected.completed += s.completed;
    reused += s.reused;
    EXPECT_EQ(h.ok("get_class_planning_status", args({{"classId", id}})).dump(),
              vz::planning::to_ordered_json(s).dump())
        << id;
    expected.classes.push_back(std::move(s));
  }
  expected.remaining = expected.total - expected.completed - reused;
  expected.percent = static_cast<float>(expected.completed + reused) / static_cast<float>(expected.total) * 100.0f;
  // The year holds something of every kind, or the comparison would prove little.
  EXPECT_GT(expected.completed, 20u);
  EXPECT_GT(reused, 0u);
  EXPECT_GT(expected.remaining, 20u);
  EXPECT_EQ(h.ok("get_planning_status", args()).dump(), vz::planning::to_ordered_json(expected).dump());
}

TEST_P(YearViews, SessionViewsMatchThePerSessionRule) {
  const auto cfg = planning();
  for (const auto& [id, cls] : cfg.classes) {
    SCOPED_TRACE(id);
    auto first = models::parse_session_date(cls.validity.start), last = models::parse_session_date(cls.validity.end);
    if (!first || !last) continue;
    const auto sets = models::read_class_month_sets(year.base, cls.level, *first, *last, models::ClassSets::of(id, cls));
    const std::string zone = models::class_school_zone(cfg, id, cls, "A");
    const ordered_json rows = reference_rows(year.base, cfg, id, cls, *first, *last, sets,
                                             [&](const models::SessionDate& d) { return models::is_school_day(d, zone); });
    ordered_json expected = {{"sessions", rows}, {"total", rows.size()}, {"generated", count(rows, false)},
                             {"compiled", count(rows, true)}};
    EXPECT_EQ(h.ok("get_class_session_details", args({{"classId", id}})).dump(), expected.dump());
  }

  // The class with a progression: every period, its rows, counts and stored dates.
  const auto& cls = cfg.classes.at("6A");
  const auto& periods = cfg.progressions->at("p6").periods;
  const auto validity_sets = models::read_class_month_sets(year.base, cls.level, *models::parse_session_date("01_09_2025"),
                                                           *models::parse_session_date("03_07_2026"),
                                                           models::ClassSets::of("6A", cls));
  auto overview = h.ok("get_class_sessions_by_period", args({{"classId", "6A"}}));
  std::size_t listed = 0;
  for (std::size_t k = 0; k < periods.size(); ++k) {
    SCOPED_TRACE(periods[k].label);
    auto start = models::parse_session_date(periods[k].start);
    auto end = models::parse_session_date(periods[k].end);
    if (!start || !end) continue;
    const ordered_json& got = overview["periods"][listed++];
    EXPECT_EQ(got["index"], k);
    EXPECT_EQ(got["sessions"].dump(), reference_rows(year.base, cfg, "6A", cls, *start, *end, validity_sets, period_day).dump());

    const auto period_sets = models::read_class_month_sets(year.base, cls.level, *start, *end, models::ClassSets::of("6A", cls));
    const ordered_json rows = reference_rows(year.base, cfg, "6A", cls, *start, *end, period_sets, period_day);
    auto details = h.ok("get_period_session_details", args({{"classId", "6A"}, {"periodIndex", k}}));
    EXPECT_EQ(details["sessions"].dump(), rows.dump());

    auto counted = h.ok("count_period_sessions", args({{"classId", "6A"}, {"periodIndex", k}}));
    // The counts of the bulk dialogs: the period's days with classes only, as generation plans them.
    ordered_json dates = ordered_json::array(), missing = ordered_json::array(), counted_rows = ordered_json::array();
    for (const auto& r : rows) {
      if (!period_day(*models::parse_session_date(r["date"].get<std::string>()))) continue;
      counted_rows.push_back(r);
      dates.push_back(r["date"]);
      if (r["status"] == "missing") missing.push_back(r["date"]);
    }
    std::set<std::string> items;
    for (const auto& e : fs::directory_iterator(year.base / "6eme" / "database")) {
      auto db = models::read_monthly_database(vz::test::read_file(e.path()));
      if (!db) continue;
      for (const auto& [sid, set] : *db) {
        auto d = models::parse_session_date(set.date);
        if (!models::ClassSets::of("6A", cls).holds(sid, set) || !d) continue;
        const auto z = vz::util::days_from_civil(*d);
        if (z >= vz::util::days_from_civil(*start) && z <= vz::util::days_from_civil(*end)) items.insert(set.date);
      }
    }
    ordered_json expected = {{"totalSessions", counted_rows.size()},
                             {"generatedSessions", count(counted_rows, false)},
                             {"compiledSessions", count(counted_rows, true)},
                             // 6A is the target of no reuse rule: every session it has is its own.
                             {"reusedSessions", 0},
                             {"reusedFrom", ordered_json::array()},
                             {"itemCount", items.size()},
                             {"sessionDates", dates},
                             {"missingDates", missing}};
    EXPECT_EQ(counted.dump(), expected.dump());
  }
  EXPECT_EQ(overview["periods"].size(), listed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, YearViews, ::testing::Values(1u, 2u, 3u));

}  // namespace
