// Retention curves, period analysis and basket diagnostics.
#include "core/planning_engine/retention.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/util/time.hpp"

namespace pe = vz::planning_engine;
using pe::Date;
using Ids = std::vector<std::string>;

namespace {
Date day(int y, unsigned m, unsigned d) { return Date{y, m, d}; }
}  // namespace

TEST(RetentionCurve, WorkedExampleWithTheDefaultModel) {
  // Shown on days 0 and 3 of a five-day period.
  const auto c = pe::build_template_curve_default("6eme/nombres/fractions.sty", {day(2025, 9, 4), day(2025, 9, 1)},
                                                  day(2025, 9, 1), day(2025, 9, 5));
  EXPECT_EQ(c.template_name, "fractions");
  // The dates were passed in as the 4th, then the 1st; the curve lists them in ascending order.
  EXPECT_EQ(c.appearances, (Ids{"01_09_2025", "04_09_2025"}));
  ASSERT_EQ(c.points.size(), 5u);
  // Retention is exp(-days since the last showing / stability). Days 1 and 2 give exp(-1/3) =
  // 0.7165 and exp(-2/3) = 0.5134. The showing on day 3 resets it to 1.0 and multiplies the
  // stability by 1.8, from 3 to 5.4, so day 4 loses less: exp(-1/5.4) = 0.8310.
  const double want[] = {1.0, 0.7165, 0.5134, 1.0, 0.8310};
  const double stab[] = {3, 3, 3, 5.4, 5.4};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(c.points[i].retention, want[i], 5e-5) << i;
    EXPECT_DOUBLE_EQ(c.points[i].stability, stab[i]) << i;
    EXPECT_EQ(c.points[i].is_activation, i == 0 || i == 3) << i;
    EXPECT_EQ(c.points[i].day_offset, i);
  }
  EXPECT_EQ(c.points[2].date, "03_09_2025");
  EXPECT_NEAR(c.avg_retention, 0.8085, 5e-5);
  // The final values are those of the period's last day, not of the last showing.
  EXPECT_DOUBLE_EQ(c.final_retention, c.points[4].retention);
  EXPECT_DOUBLE_EQ(c.final_stability, 5.4);
  EXPECT_EQ(c.appearance_count, 2u);
  // The same with the parameter variant and every parameter absent; a shorter first stability changes it.
  EXPECT_EQ(pe::build_template_curve("6eme/nombres/fractions.sty", {day(2025, 9, 1), day(2025, 9, 4)}, day(2025, 9, 1),
                                     day(2025, 9, 5), {}),
            c);
  // With a first stability of 1, the day after the showing stands at exp(-1/1), about 0.37 instead
  // of 0.7165.
  pe::SimulationParamsDto p;
  p.initial_stability = 1.0;
  EXPECT_DOUBLE_EQ(pe::build_template_curve("x", {day(2025, 9, 1)}, day(2025, 9, 1), day(2025, 9, 2), p).points[1].retention,
                   std::exp(-1.0));
}

TEST(RetentionCurve, StabilityCapAndExposuresOutsideThePeriod) {
  // With a showing each day, point i holds the stability after i + 1 showings, which is 3 * 1.8^i
  // until the cap of 90.
  std::vector<Date> daily;
  for (unsigned d = 1; d <= 8; ++d) daily.push_back(day(2025, 9, d));
  const auto c = pe::build_template_curve_default("t", daily, day(2025, 9, 1), day(2025, 9, 8));
  EXPECT_NEAR(c.points[5].stability, 3 * std::pow(1.8, 5), 1e-9);  // 6th showing: 56.7
  EXPECT_DOUBLE_EQ(c.points[6].stability, 90.0);                   // 7th: 3 * 1.8^6 = 102 is capped
  // Showings before the period do not count; dates outside stay in the appearances.
  const auto d = pe::build_template_curve_default("t", {day(2025, 8, 1), day(2025, 9, 2)}, day(2025, 9, 1), day(2025, 9, 3));
  EXPECT_EQ(d.appearances, (Ids{"01_08_2025", "02_09_2025"}));
  // The August showing leaves no trace in the curve: until the first showing inside the period,
  // both retention and stability are 0.
  EXPECT_EQ(d.points[0].retention, 0.0);
  EXPECT_EQ(d.points[0].stability, 0.0);
  // The first showing inside the period starts at 3.0 and not at 5.4, so the earlier one earns no
  // growth either.
  EXPECT_EQ(d.points[1].stability, 3.0);
  // The count covers showings inside the period only, so it may be smaller than the list of
  // appearances, which has two entries here.
  EXPECT_EQ(d.appearance_count, 1u);
  // Start after end: no point, values 0.
  const auto e = pe::build_template_curve_default("t", {day(2025, 9, 2)}, day(2025, 9, 3), day(2025, 9, 1));
  EXPECT_TRUE(e.points.empty());
  EXPECT_EQ(e.avg_retention, 0.0);
  EXPECT_EQ(e.final_retention, 0.0);
  EXPECT_EQ(e.final_stability, 0.0);
}

TEST(PeriodAnalysis, CurvesDailyMeanAndSummary) {
  // The clock is declared before the scope that installs it, so it is destroyed after that scope
  // has ended.
  vz::util::FixedClock clock(vz::util::SystemTime{});
  vz::util::ScopedClock use(clock);
  const std::vector<pe::SessionAssignment> sessions = {
      {day(2025, 9, 1), {"b.sty", "a.sty"}}, {day(2025, 9, 3), {"a.sty"}}, {day(2025, 9, 4), {}}};
  const auto a = pe::build_period_analysis_default("5A", 0, "Periode 1", day(2025, 9, 1), day(2025, 9, 4), sessions);
  EXPECT_EQ(a.class_id, "5A");
  EXPECT_EQ(a.period_label, "Periode 1");
  EXPECT_EQ(a.period_start, "01_09_2025");
  EXPECT_EQ(a.period_end, "04_09_2025");
  // The session without templates counts as well.
  EXPECT_EQ(a.total_sessions, 3u);
  ASSERT_EQ(a.total_templates, 2u);
  EXPECT_EQ(a.template_curves[0].template_id, "a.sty");  // byte order, not order of first showing
  EXPECT_EQ(a.template_curves[1].template_id, "b.sty");
  ASSERT_EQ(a.daily_avg_retention.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const double mean = (a.template_curves[0].points[i].retention + a.template_curves[1].points[i].retention) / 2;
    // Exact equality is fair here: a sum of two doubles rounds the same in either order, and
    // halving is exact. With three or more curves the order of adding could change the last bit.
    EXPECT_EQ(a.daily_avg_retention[i].retention, mean);
    EXPECT_FALSE(a.daily_avg_retention[i].is_activation);
    EXPECT_EQ(a.daily_avg_retention[i].stability, 0.0);
  }
  const double x = a.template_curves[0].avg_retention, y = a.template_curves[1].avg_retention;
  // The summary is taken over the curves' own averages: their mean, their largest and their
  // smallest.
  EXPECT_EQ(a.avg_retention, (x + y) / 2);
  EXPECT_EQ(a.max_retention, std::max(x, y));
  EXPECT_EQ(a.min_retention, std::min(x, y));
  EXPECT_FALSE(a.computed_at.empty());
  // Without theme information there is no meaningless "0 theme(s)" warning.
  EXPECT_FALSE(a.diagnostics.theme_warning);
  // The default is three templates per session, and these sessions hold two, one and none.
  EXPECT_EQ(a.diagnostics.underfilled_sessions, 3u);

  const auto none = pe::build_period_analysis_default("5A", 1, "P", day(2025, 9, 1), day(2025, 9, 3), {});
  EXPECT_EQ(none.total_templates, 0u);
  EXPECT_EQ(none.avg_retention, 0.0);
  // A period without sessions still gets one point per calendar day, at 0 instead of the NaN that
  // a mean over no curves would give.
  EXPECT_EQ(none.daily_avg_retention.size(), 3u);
  for (const auto& p : none.daily_avg_retention) EXPECT_EQ(p.retention, 0.0);
}

TEST(BasketDiagnostics, GapsRepeatsTargetsAndUnderfilledSessions) {
  // Ten sessions on consecutive days. Sessions 0, 3 and 5 get their own lists; the other seven
  // share b, c and d.
  std::vector<pe::SessionAssignment> s(10);
  for (unsigned i = 0; i < 10; ++i) s[i].date = day(2025, 9, i + 1);
  s[0].template_ids = {"x/a.sty", "b", "c"};
  s[3].template_ids = {"x/a.sty", "d", "e"};
  s[5].template_ids = {"x/a.sty", "f", "f", "b"};  // f listed twice
  for (unsigned i : {1u, 2u, 4u, 6u, 7u, 8u, 9u}) s[i].template_ids = {"b", "c", "d"};
  const auto d = pe::build_basket_diagnostics(s, {}, {});
  ASSERT_EQ(d.templates.size(), 6u);
  const auto& a = d.templates[5];  // "x/a.sty" after "b".."f"
  EXPECT_EQ(a.template_id, "x/a.sty");
  EXPECT_EQ(a.template_name, "a");
  EXPECT_EQ(a.occurrences, 3u);
  // Shown in sessions 0, 3 and 5, so the gaps are 3 and 2: mean 2.5, smallest 2.
  EXPECT_EQ(a.avg_gap, 2.5);
  EXPECT_EQ(a.min_gap, 2u);
  EXPECT_EQ(a.target_gap, 2.0);  // 30 slots, 6 templates of weight 1: 5 showings each over 10 sessions
  const auto& f = d.templates[4];
  // Listed twice in one session, f counts as one occurrence and one repeat. With a single
  // occurrence there is no gap to measure, so both gaps are 0.
  EXPECT_EQ(f.occurrences, 1u);
  EXPECT_EQ(f.avg_gap, 0.0);
  EXPECT_EQ(f.min_gap, 0u);
  EXPECT_EQ(f.same_session_repeats, 1u);
  EXPECT_EQ(d.total_same_session_repeats, 1u);
  EXPECT_EQ(d.underfilled_sessions, 0u);  // the session of 4 entries is not underfilled either
  pe::SimulationParamsDto p;
  // Both are set for the same template to show which one decides: the spacing override gives the
  // target of 4, whatever the weight of 9 would give.
  p.template_spacing_overrides = {{"x/a.sty", 4}};
  p.template_weights = {{"x/a.sty", 9.0}};
  EXPECT_EQ(pe::build_basket_diagnostics(s, {}, p).templates[5].target_gap, 4.0);
  // Templates of the parameters that no session shows get no diagnostic.
  p.template_weights = {{"never", 100.0}};
  // Index 0 is still "b". Had the weight of 100 entered the total, the share of "b" would have
  // shrunk and its target gap grown far beyond 2.
  EXPECT_EQ(pe::build_basket_diagnostics(s, {}, p).templates[0].target_gap, 2.0);
  // Session 1 now has one template and session 2 none, which makes the two underfilled ones.
  s[1].template_ids = {"b"};
  s[2].template_ids.clear();
  EXPECT_EQ(pe::build_basket_diagnostics(s, {}, {}).underfilled_sessions, 2u);
}

TEST(BasketDiagnostics, ThemeWarningText) {
  const std::vector<pe::SessionAssignment> s = {{day(2025, 9, 1), {"a", "b", "c"}}};
  const pe::ThemeMap two = {{"a", "nombres"}, {"b", "nombres"}, {"c", "geometrie"}};
  auto d = pe::build_basket_diagnostics(s, two, {});
  // Themes are counted once each: a and b share "nombres", so three templates give two themes.
  EXPECT_EQ(d.distinct_themes, 2u);
  EXPECT_EQ(d.templates[0].theme, "nombres");
  ASSERT_TRUE(d.theme_warning);
  EXPECT_EQ(*d.theme_warning,
            "Le panier ne contient que 2 thème(s) distinct(s). Il faut au moins 3 thèmes différents pour des séries "
            "de 3 sans répétition.");
  pe::SimulationParamsDto p;
  p.templates_per_session = 2;
  // The warning depends on the session size: two themes are enough for series of two, and three
  // are too few for the series of four below.
  EXPECT_FALSE(pe::build_basket_diagnostics(s, two, p).theme_warning);
  p.templates_per_session = 4;
  EXPECT_EQ(*pe::build_basket_diagnostics(s, {{"a", "x"}, {"b", "y"}, {"c", "z"}}, p).theme_warning,
            "Le panier ne contient que 3 thème(s) distinct(s). Il faut au moins 4 thèmes différents pour des séries "
            "de 4 sans répétition.");
  EXPECT_FALSE(pe::build_basket_diagnostics(s, {{"a", "x"}, {"b", "y"}, {"c", "z"}}, {}).theme_warning);
  // Without sessions nothing is shown, so the themes in the map alone raise no warning.
  EXPECT_FALSE(pe::build_basket_diagnostics({}, two, {}).theme_warning);
}

TEST(BasketDiagnostics, FileStemOfTemplateIds) {
  // Both slashes separate folders and a trailing one is ignored. Only the last extension goes, so
  // "archive.tar.gz" keeps ".tar"; a leading dot starts a name and not an extension; and "x/..",
  // whose last part names no file, comes back whole.
  const std::pair<const char*, const char*> cases[] = {
      {"6eme/nombres/entiers.sty", "entiers"}, {"C:\\modeles\\aires.sty", "aires"}, {"a/b/", "b"},
      {"archive.tar.gz", "archive.tar"},       {".hidden", ".hidden"},              {"plain", "plain"},
      {"", ""},                                {"x/..", "x/.."},                    {"dir\\name.", "name"},
  };
  for (const auto& [id, stem] : cases) EXPECT_EQ(pe::template_file_stem(id), stem) << id;
}
