// Generated-output checks and database scans over a small generated base built here.
#include "core/models/planning_scans.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/models/class_series.hpp"
#include "core/models/evaluation_selector.hpp"
#include "tests/support/support.hpp"

namespace vz::models {
namespace {

namespace fs = std::filesystem;

SessionDate date(int y, unsigned m, unsigned d) { return SessionDate{y, m, d}; }

std::string question(const std::string& theme, const std::string& enonce, const std::string& prompt = "") {
  return R"({"theme":")" + theme + R"(","enonce":")" + enonce + R"(","reponse":"r","details":"","prompt":")" + prompt +
         R"("})";
}
std::string set(const std::string& date, const std::vector<std::string>& questions, const std::string& classe = "5eme") {
  std::string q;
  for (std::size_t k = 0; k < questions.size(); ++k)
    q += (k ? "," : "") + ("\"question" + std::to_string(k + 1) + "\":" + questions[k]);
  return R"({"classe":")" + classe + R"(","date":")" + date + R"(","questions":{)" + q + "}}";
}

// The series of these files are stored for the class named "5eme".
const ClassSets kLevel = ClassSets::named("5eme");

class ScannedBase : public ::testing::Test {
 protected:
  void month(const std::string& level, const std::string& file, const std::string& text) {
    fs::create_directories(d_ / level / "database");
    test::write_file(d_ / level / "database" / file, text);
  }
  test::TempDir d_;
};

// One call's month files: each read once however many sessions ask, the same answers as the
// free functions, a missing or malformed file counted once too.
TEST_F(ScannedBase, MonthFilesReadEachFileOnce) {
  month("5eme", "database_2025_09.json",
        "{\"ZR_02_09_2025\":" + set("02_09_2025", {question("A", "a")}) + ",\"ZR2_09_09_2025\":" +
            set("09_09_2025", {question("B", " ")}) + "}");
  month("5eme", "database_2025_10.json", "{\"ZR_01_10_2025\":");
  const fs::path base = d_.path();
  MonthFiles files(base);
  for (int round = 0; round < 3; ++round)
    for (unsigned m : {9u, 10u, 11u})
      for (unsigned d = 1; d <= 30; ++d) {
        SCOPED_TRACE(std::to_string(d) + "/" + std::to_string(m));
        EXPECT_EQ(files.is_session_generated("5eme", date(2025, m, d), kLevel), is_session_generated(base, "5eme", date(2025, m, d), kLevel));
      }
  EXPECT_FALSE(files.is_session_generated("../5eme", date(2025, 9, 2), kLevel));
  EXPECT_EQ(files.files_read(), 3u);
  EXPECT_EQ(files.class_month_sets("5eme", date(2025, 9, 1), date(2025, 11, 30), kLevel),
            read_class_month_sets(base, "5eme", date(2025, 9, 1), date(2025, 11, 30), kLevel));
  EXPECT_EQ(files.files_read(), 3u);
}

TEST_F(ScannedBase, GeneratedPendingAndThemes) {
  month("5eme", "database_2025_09.json",
        "{\"ZR_01_09_2025_6eme\":" + set("01_09_2025", {question("T", "   ")}) +
            ",\"ZR2_02_09_2025\":" + set("02_09_2025", {question("Fractions", "a"), question("fractions", "b")}) +
            ",\"ZR_03_09_2025_x\":" +
            set("03_09_2025", {question("Fractions", "a", "template:frac.sty"), question("Aires", "b", "template:"),
                               question("Volumes", "c"), question("Angles", "d")}) +
            ",\"ZR_04_09_2025\":" + set("bad date", {question("X", "x", "template:x.sty")}) + "}");
  month("5eme", "database_2025_10.json", "[1]");
  const fs::path base = d_.path();
  EXPECT_FALSE(is_session_generated(base, "5eme", date(2025, 9, 1), kLevel));  // blank statement
  EXPECT_TRUE(is_session_generated(base, "5eme", date(2025, 9, 2), kLevel));
  EXPECT_FALSE(is_session_generated(base, "5eme", date(2025, 10, 1), kLevel));  // malformed month
  EXPECT_FALSE(is_session_generated(base, "../5eme", date(2025, 9, 2), kLevel));
  EXPECT_FALSE(is_session_generated(base, "", date(2025, 9, 2), kLevel));

  auto sets = read_class_month_sets(base, "5eme", date(2025, 9, 1), date(2025, 10, 31), kLevel);
  EXPECT_EQ(sets.size(), 4u);
  EXPECT_EQ(session_themes(sets, "02_09_2025"), (std::vector<std::string>{"Fractions", "fractions"}));
  EXPECT_EQ(session_themes(sets, "03_09_2025"), (std::vector<std::string>{"Fractions", "Aires", "Volumes"}));
  EXPECT_TRUE(read_class_month_sets(base, "5eme", date(2025, 11, 1), date(2025, 9, 1), kLevel).empty());

  // Two Tuesday slots on 02/09: only the second session's series (ZR2_) is stored.
  ClassConfig cls;
  cls.level = "5eme";
  cls.schedule = {{"mar", 1}, {"mar", 2}, {"mer", 1}};
  auto pending = pending_class_sessions(cls, base, date(2025, 9, 2), date(2025, 9, 3), kLevel);
  EXPECT_EQ(pending, (std::vector<std::pair<SessionDate, std::uint32_t>>{{date(2025, 9, 2), 1}}));

  auto history = scan_class_database(base, "5eme", date(2025, 9, 1), date(2025, 9, 30), kLevel);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].first, date(2025, 9, 3));
  EXPECT_EQ(history[0].second, (std::vector<std::string>{"frac.sty", ""}));
}

TEST_F(ScannedBase, CompiledChecksAskBothNames) {
  fs::create_directories(d_ / "5eme" / "pdf" / "2025" / "09");
  test::write_file(d_ / "5eme" / "pdf" / "2025" / "09" / "ZR_01_09_2025_5eme.pdf", "x");
  test::write_file(d_ / "5eme" / "pdf" / "2025" / "09" / "ZR_5B_02_09_2025.pdf", "x");
  const fs::path base = d_.path();
  EXPECT_TRUE(is_session_compiled(base, "5eme", "5A", "5eme", date(2025, 9, 1)));
  EXPECT_FALSE(is_session_compiled(base, "5eme", "5A", "", date(2025, 9, 1)));
  EXPECT_TRUE(is_session_compiled(base, "5eme", "5B", "5eme", date(2025, 9, 2)));
  EXPECT_FALSE(is_session_compiled(base, "5eme", "5A", "5eme", date(2025, 9, 2)));
  EXPECT_FALSE(is_session_compiled(base, "../5eme", "5A", "5eme", date(2025, 9, 1)));
}

// A class with a subfolder names its PDFs by the subfolder; those compiled before it had one carry
// its identifier, and the level's own stay found too.
TEST_F(ScannedBase, AClassPdfIsFoundUnderEachOfItsNames) {
  const fs::path pdfs = d_ / "5eme" / "pdf" / "2025" / "09";
  fs::create_directories(pdfs);
  test::write_file(pdfs / "ZR_01_09_2025_groupe-a.pdf", "x");
  test::write_file(pdfs / "ZR_02_09_2025_5a.pdf", "x");
  test::write_file(pdfs / "ZR_03_09_2025_5eme.pdf", "x");
  ClassConfig cls;
  cls.label = "5e A";
  cls.level = "5eme";
  cls.subfolder = "groupe-a";
  const SeriesPlace place = class_place("5a", cls);
  MonthFiles files(d_.path());
  for (unsigned day : {1u, 2u, 3u}) {
    SCOPED_TRACE(day);
    EXPECT_TRUE(files.session_pdf(place, date(2025, 9, day)).has_value());
  }
  EXPECT_FALSE(files.session_pdf(place, date(2025, 9, 4)).has_value());
}

TEST_F(ScannedBase, TemplatesStayInsideTheirFolder) {
  const fs::path templates = d_ / "templates";
  fs::create_directories(templates / "Géométrie" / "deep");
  fs::create_directories(templates / "Calcul");
  test::write_file(templates / "Géométrie" / "deep" / "aires.sty", "x");
  test::write_file(templates / "Calcul" / "frac.sty", "x");
  test::write_file(d_ / "secret.sty", "x");
  fs::create_directory_symlink(templates, templates / "Calcul" / "loop");  // a link back up: not followed
  fs::create_directory_symlink(d_.path(), templates / "outside");
  std::optional<fs::path> t = templates;

  EXPECT_EQ(resolve_template_path("Calcul/frac.sty", t), templates / "Calcul" / "frac.sty");
  EXPECT_EQ(resolve_template_path("aires.sty", t)->filename(), "aires.sty");
  EXPECT_EQ(resolve_template_path((templates / "Calcul" / "frac.sty").string(), t), templates / "Calcul" / "frac.sty");
  for (const std::string& id : std::vector<std::string>{"../secret.sty", (d_ / "secret.sty").string(), "outside/secret.sty", "secret.sty",
                               "missing.sty", ""})
    EXPECT_FALSE(resolve_template_path(id, t)) << id;
  EXPECT_FALSE(resolve_template_path("Calcul/frac.sty", std::nullopt));
  EXPECT_FALSE(find_file_recursive(templates, "nowhere.sty"));  // ends despite the loop

  EXPECT_EQ(template_themes({"aires.sty", "frac.sty", "missing.sty"}, t),
            (std::map<std::string, std::string>{{"aires.sty", "deep"}, {"frac.sty", "calcul"}}));
  test::write_file(templates / "Géométrie" / "thales.sty", "x");
  EXPECT_EQ(template_themes({"thales.sty"}, t).at("thales.sty"), "géométrie");
  EXPECT_EQ(unicode_lower("ÉLÈVE Ÿ"), "élève ÿ");
}

TEST_F(ScannedBase, PeriodSessionDates) {
  test::write_file(d_ / "planning.json", R"({"version":2,"classes":{
    "5A":{"label":"5A","level":"5eme","subfolder":"5eme A","schedule":[["lun",1],["lun",2]],"validity":["a","b"],
          "progression_id":"p"}},"reuse_rules":[],
    "progressions":{"p":{"id":"p","class_id":"5A","zone":"A","school_year":"y",
       "periods":[["P1","01_09_2025","14_09_2025",[],2,false]]}}})");
  fs::create_directories(d_ / "5eme" / "pdf" / "2025" / "09");
  test::write_file(d_ / "5eme" / "pdf" / "2025" / "09" / "ZR_08_09_2025_5eme A.pdf", "x");
  auto r = period_session_dates(d_.path(), "5A", 0);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->compiled_dates, (std::vector<std::string>{"08_09_2025", "08_09_2025"}));
  EXPECT_EQ(r->total_sessions, 4u);
  EXPECT_EQ(period_session_dates(d_.path(), "5A", 1).error(), "Période 2 introuvable (max: 1)");
  EXPECT_EQ(period_session_dates(d_.path(), "5B", 0).error(), "Classe 5B introuvable");
}

}  // namespace
}  // namespace vz::models

namespace vz::models {
namespace {

// A class with two Monday slots whose reuse rule names one of them: only that slot's session is
// drawn from the source's series, asked session by session or for the date, and a class test of the
// class draws from the source's series of those Mondays. The source 6A has a series on Monday 08/09
// and on Monday 15/09; the class 6B has none of its own.
TEST_F(ScannedBase, ReuseRuleFillsTheSlotItNames) {
  month("6eme", "database_2025_09.json",
        "{\"ZR_08_09_2025_6A\":" + set("08_09_2025", {question("A", "a")}, "6A") + ",\"ZR_15_09_2025_6A\":" +
            set("15_09_2025", {question("B", "b")}, "6A") + "}");
  PlanningConfig cfg;
  ClassConfig a, b;
  a.level = b.level = "6eme";
  a.schedule = {{"lun", 1}};
  b.schedule = {{"lun", 1}, {"lun", 2}};
  cfg.classes = {{"6A", a}, {"6B", b}};
  const SeriesFill M = SeriesFill::Missing, R = SeriesFill::Reused;
  struct Case {
    const char* name;
    std::vector<ReuseRule> rules;
    SeriesFill slot1, slot2, date;
    std::uint8_t date_rule_slot;  // the slot named by the rule the date's answer gives (0: none)
  };
  const Case cases[] = {
      {"rule naming slot 1", {{"6B", "lun", 1, "6A", "lun", 1}}, R, M, R, 1},
      {"rule naming slot 2", {{"6B", "lun", 2, "6A", "lun", 1}}, M, R, R, 2},
      {"rule naming a slot the class does not have", {{"6B", "lun", 3, "6A", "lun", 1}}, M, M, M, 0},
      {"no rule", {}, M, M, M, 0},
      {"rule of another day", {{"6B", "mar", 1, "6A", "lun", 1}}, M, M, M, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.reuse_rules = c.rules;
    const ClassSeries series = class_series(cfg, "6B", b);
    MonthFiles files(d_.path());
    for (unsigned day : {8u, 15u}) {
      const SessionDate monday = date(2025, 9, day);
      const auto one = session_series(files, series, ClassSession{"lun", monday, 1});
      const auto two = session_series(files, series, ClassSession{"lun", monday, 2});
      EXPECT_EQ(one.fill, c.slot1);
      EXPECT_EQ(two.fill, c.slot2);
      const auto on_date = date_series(files, series, monday);
      EXPECT_EQ(on_date.fill, c.date);
      if (on_date.fill == R) {
        ASSERT_TRUE(on_date.rule);
        EXPECT_EQ(on_date.rule->rule.target_slot, c.date_rule_slot);
        EXPECT_EQ(on_date.folder, "6eme");
        EXPECT_EQ(on_date.id, "ZR_" + format_session_date(monday) + "_6A");
      }
    }
    // What the listings of the class take from the source: the reused sessions' series only.
    const auto refs = class_set_refs(files, series, date(2025, 9, 1), date(2025, 9, 30));
    EXPECT_EQ(refs.size(), c.date == R ? 2u : 0u);
    // What a generation of the class may still write: each Monday slot not drawn from 6A.
    std::vector<std::uint32_t> missing;
    for (const auto& f : class_session_fills(files, series, date(2025, 9, 8), date(2025, 9, 8)))
      if (f.fill == M) missing.push_back(f.ordinal);
    std::vector<std::uint32_t> expected;
    if (c.slot1 != R) expected.push_back(1);
    if (c.slot2 != R) expected.push_back(2);
    EXPECT_EQ(missing, expected);
    // What a class test of 6B over September draws from: the source's series of the reused Mondays.
    auto series_ptr = std::make_shared<const ClassSeries>(series);
    QuestionSelector selector(d_.path());
    auto drawn = selector.load_question_sets_in_window(*evaluation_level_index("6eme"), {2025, 9, 1}, {2025, 9, 30},
                                                       ClassSets::of("6B", b), series_ptr.get());
    ASSERT_TRUE(drawn) << drawn.error().message;
    std::vector<std::string> dates;
    for (const auto& set : *drawn) dates.push_back(set.date);
    const std::vector<std::string> reused_mondays{"08_09_2025", "15_09_2025"};
    EXPECT_EQ(dates, c.date == R ? reused_mondays : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vz::models
