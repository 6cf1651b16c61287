// Session assignment: golden results, determinism, each rule, and the incremental local search.
#include "core/planning_engine/planning_engine.hpp"
#include "core/util/dd_mm_yyyy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <thread>

namespace pe = vz::planning_engine;
using pe::Date;
using Ids = std::vector<std::string>;
using Texts = std::map<std::string, std::string>;

namespace {

Date day(int y, unsigned m, unsigned d) { return Date{y, m, d}; }
// The sum is done on a day number, so it crosses month and year ends, and n may be negative.
Date plus_days(const Date& d, long long n) { return vz::util::civil_from_days(vz::util::days_from_civil(d) + n); }

// The weekdays are day offsets from first, not calendar weekdays: from Monday 01_09_2025, {0, 3}
// gives Mondays and Thursdays. A repeated offset gives two sessions on one date. Dates come out in
// ascending order as long as the offsets are ascending and below 7.
std::vector<Date> weekly(const Date& first, int weeks, std::vector<int> weekdays) {
  std::vector<Date> out;
  for (int w = 0; w < weeks; ++w)
    for (int wd : weekdays) out.push_back(plus_days(first, 7 * w + wd));
  return out;
}

const Ids kTemplates = {"6eme/nombres/entiers.sty",  "6eme/nombres/decimaux.sty", "6eme/geometrie/angles.sty",
                        "6eme/geometrie/triangles.sty", "6eme/mesures/aires.sty", "6eme/mesures/durees.sty"};

// Takes the folder after a prefix of exactly five characters. For "6eme/nombres/entiers.sty" the
// next slash is at 12, so 12 - 5 = 7 characters give "nombres". An id with another prefix length
// would be cut in the wrong place.
pe::ThemeMap folder_themes(const Ids& ids) {
  pe::ThemeMap m;
  for (const auto& id : ids) m[id] = id.substr(5, id.find('/', 5) - 5);
  return m;
}

// The inputs of one assign_sessions call, plus class_id and index, which run() uses for the seed
// alone.
struct Scenario {
  std::string class_id;
  std::uint64_t index;
  Ids templates;
  pe::TemplateHistory history;
  std::vector<Date> dates;
  pe::ThemeMap themes;
  pe::SimulationParamsDto params;
};

// Three themes of two templates each and eight sessions, with default parameters. At three
// templates per session, two sessions use up the whole list once.
Scenario basic() { return {"5A", 0, kTemplates, {}, weekly(day(2025, 9, 1), 4, {0, 3}), folder_themes(kTemplates), {}}; }

// Puts the awkward inputs in one period: a repeated template, a repeated date, a history id that
// is not in the list, a negative and a very large weight, and a date that cannot be parsed.
Scenario weights_history() {
  Scenario s;
  s.class_id = "6B";
  s.index = 2;
  s.templates = kTemplates;
  s.templates.push_back(kTemplates[0]);  // named twice: two entries
  s.history = {{kTemplates[1], day(2025, 8, 28)}, {kTemplates[4], day(2025, 8, 28)}, {"old/x.sty", day(2025, 6, 1)}};
  s.dates = weekly(day(2025, 9, 1), 3, {1, 1, 4});  // two sessions on Tuesdays
  s.themes = folder_themes(kTemplates);
  s.params.templates_per_session = 2;
  s.params.template_weights = {{kTemplates[2], 2.5}, {kTemplates[3], -1.0}, {kTemplates[5], 20.0}};
  s.params.template_spacing_overrides = {{kTemplates[0], 4}};
  // The unparsable date holds nothing back: the golden plan shows kTemplates[4] on 02_09 already.
  // kTemplates[5] first appears on 16_09, the first session date after its limit.
  s.params.template_available_from = Texts{{kTemplates[5], "15_09_2025"}, {kTemplates[4], "pas une date"}};
  s.params.initial_stability = 2.0;
  s.params.stability_multiplier = 2.0;
  s.params.max_stability = 40.0;
  return s;
}

// Has no themes and fewer templates than the default session size of three, so a session is capped
// at two and must repeat the one before it.
Scenario no_themes_small() {
  Scenario s;
  s.class_id = "4C";
  s.index = 1;
  s.templates = {"a.sty", "b.sty"};
  s.dates = weekly(day(2025, 9, 1), 3, {0, 2, 4});
  return s;
}

// The seed is derived again from the scenario on each call, so equal scenarios give equal plans,
// and changing a seeded field also changes the random draws. A trace passed in the options is
// filled through its pointer and must outlive the call.
std::vector<pe::SessionAssignment> run(const Scenario& s, pe::AssignOptions o = {}) {
  return pe::assign_sessions(s.templates, s.history, s.dates, s.themes, s.params,
                             pe::assignment_seed(s.class_id, s.index, s.templates, s.params), o);
}

// Keeps the order of ids inside a session, so comparisons on the result check that order too, but
// drops the dates.
std::vector<Ids> ids_of(const std::vector<pe::SessionAssignment>& plan) {
  std::vector<Ids> out;
  for (const auto& s : plan) out.push_back(s.template_ids);
  return out;
}

bool share_an_id(const Ids& a, const Ids& b) {
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

}  // namespace

TEST(AssignmentSeed, HashesTheDefinedByteStream) {
  // Streams built byte for byte in Python and hashed with hash() under PYTHONHASHSEED=0.
  pe::SimulationParamsDto p;
  p.template_weights = {{"a.sty", 2.5}};
  p.template_spacing_overrides = {{"a.sty", 4}};
  p.template_available_from = Texts{{"b.sty", "01_10_2025"}};
  EXPECT_EQ(pe::assignment_seed("5A", 2, {"b.sty", "a.sty", "b.sty"}, p), 0x185c8770e389bb03ULL);
  EXPECT_EQ(pe::assignment_seed("", 0, {}, {}), 0x39286164f1a671e6ULL);
  // The list order does not enter the seed; the stability values do not either; templates_per_session 0 is 3.
  pe::SimulationParamsDto q = p;
  q.initial_stability = 7;
  q.templates_per_session = 0;
  EXPECT_EQ(pe::assignment_seed("5A", 2, {"a.sty", "b.sty", "b.sty"}, q), 0x185c8770e389bb03ULL);
  // A size that really differs must move the seed. This shows that the field is hashed and that 0
  // matched above because it is read as 3.
  q.templates_per_session = 4;
  EXPECT_NE(pe::assignment_seed("5A", 2, {"a.sty", "b.sty", "b.sty"}, q), 0x185c8770e389bb03ULL);
}

TEST(AssignmentSeed, WeightTextHasFourDecimalsAndBadWeightsCountAsOne) {
  EXPECT_EQ(pe::weight_seed_text(1.0), "1.0000");
  EXPECT_EQ(pe::weight_seed_text(2.5), "2.5000");
  EXPECT_EQ(pe::weight_seed_text(1.0 / 3), "0.3333");
  EXPECT_EQ(pe::weight_seed_text(0.03125), "0.0312");  // exact tie: to even
  // 0.09375 is also an exact tie, between 0.0937 and 0.0938, and goes up to the even digit. With
  // the line above, the pair rules out both rounding halves up and cutting off digits.
  EXPECT_EQ(pe::weight_seed_text(0.09375), "0.0938");
  // Large weights are written out in full, without an exponent, because the text is part of what
  // is hashed.
  EXPECT_EQ(pe::weight_seed_text(1e20), "100000000000000000000.0000");
  pe::SimulationParamsDto p;
  p.template_weights = {{"z", 0.0}, {"n", std::nan("")}, {"i", std::numeric_limits<double>::infinity()}};
  for (const char* id : {"z", "n", "i"}) EXPECT_EQ(pe::template_weight(p, id), 1.0) << id;
}

// Cross-checked against reference_model.py (an independent model of the same rules).
TEST(Assignment, GoldenAssignments) {
  const std::string e = "6eme/nombres/entiers.sty", d = "6eme/nombres/decimaux.sty", an = "6eme/geometrie/angles.sty",
                    t = "6eme/geometrie/triangles.sty", ai = "6eme/mesures/aires.sty", du = "6eme/mesures/durees.sty";
  // The seed is checked apart from the plan, so a failure shows whether the seed or the assignment
  // itself has changed.
  EXPECT_EQ(pe::assignment_seed("5A", 0, kTemplates, {}), 0x5d96f121fd0fbe35ULL);
  // Read in pairs, the sessions use the six templates once each, and each session holds one
  // template per theme. The order inside a session counts as well, so a change in the number or
  // order of random draws is likely to show up here.
  EXPECT_EQ(ids_of(run(basic())), (std::vector<Ids>{{du, e, an}, {d, t, ai}, {du, an, e}, {t, d, ai},
                                                   {e, du, an}, {ai, t, d}, {e, an, du}, {d, t, ai}}));
  const Scenario w = weights_history();
  EXPECT_EQ(pe::assignment_seed(w.class_id, w.index, w.templates, w.params), 0x66cac658a54888d7ULL);
  EXPECT_EQ(ids_of(run(w)), (std::vector<Ids>{{t, e}, {an, ai}, {d, an}, {e, an}, {d, ai}, {an, e}, {du, t},
                                             {an, e}, {du, an}}));
  // Both templates are in every session, so all that can vary here is their order.
  EXPECT_EQ(ids_of(run(no_themes_small())),
            (std::vector<Ids>{{"a.sty", "b.sty"}, {"a.sty", "b.sty"}, {"b.sty", "a.sty"}, {"a.sty", "b.sty"},
                              {"b.sty", "a.sty"}, {"b.sty", "a.sty"}, {"b.sty", "a.sty"}, {"a.sty", "b.sty"},
                              {"b.sty", "a.sty"}}));
  // ids_of drops the dates, so they are checked here. The two sessions on one Tuesday must stay
  // separate entries in the order given.
  const auto plan = run(w);
  for (std::size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(plan[i].date, w.dates[i]);
}

TEST(Assignment, SameInputsSameResultAlsoFromTwoThreads) {
  const Scenario s = weights_history();
  const auto once = run(s);
  EXPECT_EQ(run(s), once);
  // The threads only read s and each writes its own vector, so any interference would have to come
  // from state shared inside the engine. Both joins must come before a and b are read.
  std::vector<pe::SessionAssignment> a, b;
  std::thread ta([&] { a = run(s); });
  std::thread tb([&] { b = run(s); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, once);
  EXPECT_EQ(b, once);
}

TEST(Assignment, ListOrderShapesTheBagButNotTheSeed) {
  Scenario s = basic();
  Scenario r = s;
  std::reverse(r.templates.begin(), r.templates.end());
  EXPECT_EQ(pe::assignment_seed(s.class_id, s.index, s.templates, s.params),
            pe::assignment_seed(r.class_id, r.index, r.templates, r.params));
  // With equal seeds the generator gives the same stream, so the difference comes from the list
  // order alone. A caller that wants a repeatable plan must pass the templates in a stable order.
  EXPECT_NE(run(s), run(r));
}

TEST(Assignment, EmptyInputsGiveNoSession) {
  // Without templates the plan is empty; it does not hold dated sessions with no ids.
  EXPECT_TRUE(pe::assign_sessions({}, {}, weekly(day(2025, 9, 1), 2, {0}), {}, {}, 1).empty());
  EXPECT_TRUE(pe::assign_sessions({"a"}, {}, {}, {}, {}, 1).empty());
}

TEST(Assignment, SessionSizeIsLimitedByTheTemplateList) {
  // Two templates, 3 per session: at most two ids; one template named twice counts two entries.
  for (const Ids& list : {Ids{"a", "b"}, Ids{"a", "a"}}) {
    const auto plan = pe::assign_sessions(list, {}, weekly(day(2025, 9, 1), 3, {0, 3}), {}, {}, 5);
    for (const auto& s : plan) {
      EXPECT_LE(s.template_ids.size(), 2u);
      // A set drops repeats, so equal sizes mean that no id stands twice in one session, even when
      // the list itself names it twice.
      EXPECT_EQ(std::set<std::string>(s.template_ids.begin(), s.template_ids.end()).size(), s.template_ids.size());
    }
  }
  // "a" named twice: k_eff 2 but one distinct id, so every session holds exactly "a".
  for (const auto& s : pe::assign_sessions({"a", "a"}, {}, weekly(day(2025, 9, 1), 2, {0}), {}, {}, 5))
    EXPECT_EQ(s.template_ids, Ids{"a"});
}

TEST(Assignment, WeightsSetTheBagCopies) {
  // Copies are the rounded weight held between 1 and 8: 2.5 gives 3, 1.4 gives 1, and 8.6 would
  // round to 9 but stops at 8. Infinity gives 1 and not 8, because a weight that is not finite
  // counts as 1.0 before any limit applies.
  struct Case {
    double w;
    std::size_t copies;
  } cases[] = {{2.5, 3}, {20.0, 8}, {8.6, 8}, {1.4, 1}, {0.0, 1}, {-1.0, 1}, {std::nan(""), 1},
               {std::numeric_limits<double>::infinity(), 1}};
  for (const auto& c : cases) {
    pe::SimulationParamsDto p;
    p.template_weights = {{"a", 1.0}, {"b", c.w}};
    pe::EngineRng rng(3);
    // The bag comes back in random order, so the checks count ids and do not look at positions.
    const Ids bag = pe::build_weighted_bag({"a", "b"}, p, rng);
    EXPECT_EQ(std::count(bag.begin(), bag.end(), "a"), 1) << c.w;
    EXPECT_EQ(static_cast<std::size_t>(std::count(bag.begin(), bag.end(), "b")), c.copies) << c.w;
  }
  // Heavier templates come back more often over a period.
  pe::SimulationParamsDto p;
  p.template_weights = {{"heavy", 4.0}};
  const Ids list = {"heavy", "b", "c", "d", "e", "f", "g", "h"};
  // Twenty sessions of three make 60 places, filled from bags with four copies of "heavy" beside
  // one of each of the seven others. The fixed seed makes the strict comparison below repeatable.
  const auto plan = pe::assign_sessions(list, {}, weekly(day(2025, 9, 1), 10, {0, 3}), {}, p, 11);
  std::map<std::string, int> shown;
  for (const auto& s : plan)
    for (const auto& id : s.template_ids) ++shown[id];
  for (const auto& id : list)
    if (id != "heavy") {
      EXPECT_GT(shown["heavy"], shown[id]) << id;
    }
}

TEST(Assignment, WeightedOrderSortsByKeyWithOneUnitDrawPerEntry) {
  const std::vector<double> w = {1.0, 2.0, 0.5, 1.0};
  // Two generators with one seed: a is used up by the function, while b replays the same draws so
  // the keys can be rebuilt by hand.
  pe::EngineRng a(21), b(21);
  const auto order = pe::weighted_random_order(w, a);
  EXPECT_EQ(a.draws(), w.size());
  std::vector<double> keys;
  // A larger weight gives a smaller key and so tends to come earlier. For a draw of 0.5 the key is
  // about 0.69 at weight 1, 0.35 at weight 2 and 1.39 at weight 0.5.
  for (double x : w) keys.push_back(-std::log(b.unit()) / x);
  std::vector<std::size_t> want = {0, 1, 2, 3};
  std::stable_sort(want.begin(), want.end(), [&](std::size_t i, std::size_t j) { return keys[i] < keys[j]; });
  EXPECT_EQ(order, want);
}

TEST(Assignment, TemplatesWaitForTheirAvailabilityDate) {
  Scenario s = basic();
  // Availability opens in three steps: kTemplates[5] has no date and is free from the start,
  // kTemplates[0] joins on 15_09, and the other four on 29_09.
  s.params.template_available_from = Texts{{kTemplates[0], "15_09_2025"}, {kTemplates[1], "29_09_2025"},
                                      {kTemplates[2], "29_09_2025"}, {kTemplates[3], "29_09_2025"},
                                      {kTemplates[4], "29_09_2025"}};
  s.dates = weekly(day(2025, 9, 1), 6, {0, 3});
  const auto plan = run(s);
  for (const auto& session : plan) {
    for (const auto& id : session.template_ids) {
      const auto from = pe::available_from_date(s.params, id);
      // The limit is inclusive: a session on the date itself may already use the template.
      EXPECT_TRUE(!from || *from <= session.date) << id << " on " << vz::util::format_dd_mm_yyyy(session.date);
    }
    // Before 15_09 only durees is available: exactly one id.
    if (session.date < day(2025, 9, 15)) {
      // The sessions of 01, 04, 08 and 11_09 all hold this one id. Availability therefore wins
      // over both the wanted size of three and the rule against repeating the previous session.
      EXPECT_EQ(session.template_ids, Ids{kTemplates[5]});
    }
  }
}

TEST(Assignment, ThemeRuleAppliesWithThreeThemesOrMore) {
  // Three themes: no session holds two templates of one theme.
  Scenario s = basic();
  s.dates = weekly(day(2025, 9, 1), 8, {0, 2, 4});
  for (const auto& session : run(s)) {
    std::set<std::string> themes;
    for (const auto& id : session.template_ids) themes.insert(s.themes.at(id));
    // As many themes as ids means that no two ids share a theme.
    EXPECT_EQ(themes.size(), session.template_ids.size());
  }
  // Two themes only: the rule is off, and some session pairs two templates of one theme.
  Scenario two = s;
  // Three ids drawn from two themes must repeat one, so a full session can only be built with the
  // rule off.
  two.themes = {{kTemplates[0], "x"}, {kTemplates[1], "x"}, {kTemplates[2], "x"},
                {kTemplates[3], "y"}, {kTemplates[4], "y"}, {kTemplates[5], "y"}};
  bool paired = false;
  for (const auto& session : run(two)) {
    std::set<std::string> themes;
    for (const auto& id : session.template_ids) themes.insert(two.themes.at(id));
    paired = paired || themes.size() < session.template_ids.size();
  }
  EXPECT_TRUE(paired);
  // An id without a known theme lifts the rule for its session.
  const pe::ThemeMap m = {{"a", "x"}, {"b", "x"}, {"c", "y"}};
  EXPECT_FALSE(pe::themes_all_distinct(Ids{"a", "b"}, m, true));
  // "a" and "b" still share theme x here; the id without a theme is what turns the answer to true.
  // In the next check the last argument turns the rule off.
  EXPECT_TRUE(pe::themes_all_distinct(Ids{"a", "b", "unknown"}, m, true));
  EXPECT_TRUE(pe::themes_all_distinct(Ids{"a", "b"}, m, false));
  // An id without a theme adds nothing to the count, which leaves x and y.
  EXPECT_EQ(pe::count_distinct_themes(Ids{"a", "b", "c", "unknown"}, m), 2u);
}

TEST(Assignment, NextSessionAvoidsThePreviousOne) {
  Scenario s = basic();
  s.dates = weekly(day(2025, 9, 1), 8, {0, 2, 4});
  s.history = {{kTemplates[0], day(2025, 6, 30)}, {kTemplates[3], day(2025, 6, 30)}, {kTemplates[5], day(2025, 6, 2)}};
  pe::AssignmentTrace trace;
  const auto plan = run(s, {pe::ScoreMode::Incremental, &trace});
  // A relaxed pick may repeat the previous session, so the loop below proves something only when
  // there were none; hence ASSERT. The plan is the one left after local search, so its exchanges
  // must keep the rule too.
  ASSERT_EQ(trace.relaxed_picks, 0u);
  for (std::size_t i = 1; i < plan.size(); ++i)
    EXPECT_FALSE(share_an_id(plan[i - 1].template_ids, plan[i].template_ids)) << i;
  // The first session avoids what was shown on the latest history date (not the older one).
  EXPECT_FALSE(share_an_id(plan[0].template_ids, {kTemplates[0], kTemplates[3]}));
}

TEST(Assignment, RelaxedAttemptWhenTheStrictRulesCannotBeMet) {
  // Two templates and two per session: after the first session the previous-session rule cannot
  // hold, so the relaxed attempt fills the sessions anyway.
  pe::AssignmentTrace trace;
  const auto plan = run(no_themes_small(), {pe::ScoreMode::Incremental, &trace});
  EXPECT_GT(trace.relaxed_picks, 0u);
  for (const auto& s : plan) EXPECT_EQ(s.template_ids.size(), 2u);

  // Directly: a bag whose only available id is in the previous session.
  pe::EngineRng rng(1);
  Ids bag = {"a", "a", "b"};
  const Ids prev = {"a"};
  pe::SimulationParamsDto p;
  p.template_available_from = Texts{{"b", "01_01_2030"}};
  // In the strict attempts "b" is not yet available and "a" is in the previous session, so nothing
  // fits. The relaxed attempt gives up the previous-session rule but not availability, which is
  // why the result is "a" and not "b".
  EXPECT_EQ(pe::pick_session_templates(bag, 1, {}, false, &prev, p, day(2025, 9, 1), rng), Ids{"a"});
  // The bag is changed in place and loses one entry per pick: one copy of "a" goes, the other
  // stays for later sessions.
  EXPECT_EQ(bag.size(), 2u);
  // The count fixes the number of strict attempts. Changing that limit would shift all later
  // draws, and with them the golden plans that need relaxed picks.
  EXPECT_EQ(rng.draws(), 101u * 3u);  // 100 strict orders and one relaxed order of 3 entries
  // Fewer entries than wanted: nothing is drawn or taken.
  Ids small = {"a"};
  // The bag stays whole, so its entries can still serve later.
  EXPECT_TRUE(pe::pick_session_templates(small, 2, {}, false, nullptr, {}, day(2025, 9, 1), rng).empty());
  EXPECT_EQ(small, Ids{"a"});
}

TEST(Assignment, SingleSessionGetsNoLocalSearch) {
  pe::AssignmentTrace trace;
  const auto plan = pe::assign_sessions(kTemplates, {}, {day(2025, 9, 1)}, {}, {}, 9, {pe::ScoreMode::Incremental, &trace});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].template_ids.size(), 3u);
  // An exchange needs two sessions, so with one there is nothing to score.
  EXPECT_EQ(trace.evaluations, 0u);
}

TEST(Assignment, ScoreTermsByHand) {
  // One template shown on days 0 and 3 of a four-day span, nothing before: 1 + e^(-1/3) + e^(-2/3) + 1.
  const std::vector<pe::SessionAssignment> s = {{day(2025, 9, 1), {"a"}}, {day(2025, 9, 4), {"a"}}};
  // Recall is summed over each day of the span, not just session days: 1 on the day of a showing,
  // then e^(-days / stability), with a starting stability of 3.
  EXPECT_DOUBLE_EQ(pe::retention_score(s, {}, {}), 2.0 + std::exp(-1.0 / 3) + std::exp(-2.0 / 3));
  // A history exposure before the span raises the stability of the first showing to 5.4.
  const std::vector<pe::SessionAssignment> one = {{day(2025, 9, 1), {"a"}}, {day(2025, 9, 3), {}}};
  EXPECT_DOUBLE_EQ(pe::retention_score(one, {{"a", day(2025, 8, 1)}}, {}), 1.0 + std::exp(-1 / 5.4) + std::exp(-2 / 5.4));
  // History templates outside the period still count.
  EXPECT_DOUBLE_EQ(pe::retention_score(one, {{"old", day(2025, 8, 31)}}, {}),
                   1.0 + std::exp(-1 / 3.0) + std::exp(-2 / 3.0) + std::exp(-1 / 3.0) + std::exp(-2 / 3.0) +
                       std::exp(-3 / 3.0));
  // Gaps 2 and 1 against a target of 2.
  const std::vector<pe::SessionAssignment> g = {
      {day(2025, 9, 1), {"a"}}, {day(2025, 9, 2), {}}, {day(2025, 9, 3), {"a"}}, {day(2025, 9, 4), {"a"}}};
  EXPECT_DOUBLE_EQ(pe::gap_deviation(g, {{"a", 2.0}}), 1.0);
  // A target of 0 switches the term off for that template, so its gaps add nothing.
  EXPECT_DOUBLE_EQ(pe::gap_deviation(g, {{"a", 0.0}}), 0.0);
  // No weights are set, so the share is even: 30 / 6 = 5 showings, and 10 / 5 = 2.
  const auto targets = pe::target_gaps({"a", "b"}, {}, 30.0, 6.0, 10);  // e = 5 -> 10 / 5
  EXPECT_DOUBLE_EQ(targets.at("a"), 2.0);
  // Seven exposures would give 3 * 1.8^6, about 102, so the cap of 90 applies. Two give 3 * 1.8 =
  // 5.4, below the cap.
  EXPECT_DOUBLE_EQ(pe::stability_after(7, {}), 90.0);
  EXPECT_DOUBLE_EQ(pe::stability_after(2, {}), 5.4);
}

// The incremental score must give exactly what a full recomputation gives: same exchanges kept, same
// final score, on periods of every shape.
TEST(Assignment, IncrementalLocalSearchEqualsFullRecomputation) {
  // The fixed seed makes a failing round repeatable on one standard library. Another library may
  // map the same numbers to other inputs, since the standard does not fix how
  // uniform_int_distribution draws.
  std::mt19937_64 gen(20260915);
  auto pick_int = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const Ids themes_pool = {"nombres", "geometrie", "mesures", "algebre"};
  for (int round = 0; round < 40; ++round) {
    const int nt = pick_int(2, 12);
    Ids templates;
    pe::ThemeMap themes;
    pe::SimulationParamsDto params;
    // The three optionals must hold a map before the loop dereferences them.
    params.template_weights.emplace();
    params.template_available_from.emplace();
    params.template_spacing_overrides.emplace();
    for (int i = 0; i < nt; ++i) {
      const std::string id = "t" + std::to_string(i) + ".sty";
      templates.push_back(id);
      // About one template in five gets no theme, so rounds also cover sessions where the theme
      // rule is lifted.
      if (pick_int(0, 4) > 0) themes[id] = themes_pool[static_cast<std::size_t>(pick_int(0, 3))];
      // Sevenths mostly have no exact binary form, so rounding differences between the two score
      // modes get a chance to show.
      if (pick_int(0, 2) == 0) (*params.template_weights)[id] = pick_int(1, 30) / 7.0;
      if (pick_int(0, 5) == 0) (*params.template_available_from)[id] = "2" + std::to_string(pick_int(0, 7)) + "_09_2025";
      if (pick_int(0, 6) == 0) (*params.template_spacing_overrides)[id] = static_cast<std::uint32_t>(pick_int(1, 5));
    }
    if (pick_int(0, 3) == 0) templates.push_back(templates[0]);
    params.templates_per_session = static_cast<std::uint64_t>(pick_int(0, 5));
    // The multiplier runs from 0.5 to 3.0; below 1, stability shrinks with further showings.
    if (pick_int(0, 2) == 0) params.stability_multiplier = pick_int(5, 30) / 10.0;
    pe::TemplateHistory history;
    // The bound is drawn again at each pass, so moving the call out of the condition would change
    // all later inputs. Numbers from nt to nt + 3 name templates that are not in the list.
    for (int i = 0; i < pick_int(0, 4); ++i) history["t" + std::to_string(pick_int(0, nt + 3)) + ".sty"] = day(2025, 8, pick_int(1, 30));
    std::vector<Date> dates;
    Date d = day(2025, 9, 1);
    // The bound is redrawn here too, but it is at least 2, so there are always two sessions or
    // more and local search has something to exchange.
    for (int i = 0; i < pick_int(2, 24); ++i) {
      dates.push_back(d);
      d = plus_days(d, pick_int(0, 4));  // 0: two sessions on one date
    }
    const std::uint64_t seed = gen();
    pe::AssignmentTrace ti, tf;
    const auto inc = pe::assign_sessions(templates, history, dates, themes, params, seed, {pe::ScoreMode::Incremental, &ti});
    const auto full = pe::assign_sessions(templates, history, dates, themes, params, seed, {pe::ScoreMode::FullRecompute, &tf});
    // Once the plans differ the other checks say little, so the test stops here. Equal accepted
    // and draws counts then show that both modes took the same path, not just that they ended
    // alike.
    ASSERT_EQ(inc, full) << "round " << round;
    EXPECT_EQ(ti.accepted, tf.accepted) << "round " << round;
    EXPECT_EQ(ti.draws, tf.draws);
    // Bit-identical scores (not merely close).
    EXPECT_EQ(std::memcmp(&ti.final_score, &tf.final_score, sizeof(double)), 0) << ti.final_score << " vs " << tf.final_score;
  }
}

TEST(Assignment, HistoryOfStoredSessions) {
  const std::vector<std::pair<Date, Ids>> scanned = {{day(2025, 9, 1), {"a", "b"}}, {day(2025, 9, 8), {"a"}}};
  const auto sessions = pe::sessions_from_dated_ids(scanned);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[1].template_ids, Ids{"a"});
  // The latest date wins whichever side it comes from: "a" takes its second session, "b" the later
  // date passed in over its session of 01_09, and "c" is known only from the dates passed in.
  const auto h = pe::latest_showings(sessions, {{"b", day(2025, 10, 1)}, {"c", day(2025, 6, 1)}});
  EXPECT_EQ(h, (pe::TemplateHistory{{"a", day(2025, 9, 8)}, {"b", day(2025, 10, 1)}, {"c", day(2025, 6, 1)}}));
}

// A period where one theme waits for October: the September sessions need the relaxed attempt, and
// the bag carries over. The listing ("DD_MM_YYYY ['a', 'b']" lines) matches reference_model.py's
// output for the same period, digested with CPython's hash() (PYTHONHASHSEED=0).
TEST(Assignment, GoldenAssignmentWithRelaxedPicks) {
  const Date first = day(2025, 9, 1);
  const char* folders[] = {"nombres", "calcul", "geometrie", "mesures", "donnees", "algebre"};
  Ids templates;
  pe::ThemeMap themes;
  pe::TemplateHistory history;
  pe::SimulationParamsDto p;
  p.template_weights.emplace();
  p.template_available_from.emplace();
  for (int i = 0; i < 30; ++i) {
    const std::string id = std::string(folders[i % 6]) + "/modele_" + std::to_string(i) + ".sty";
    templates.push_back(id);
    if (i % 5 == 0) (*p.template_weights)[id] = 2.0;
    // Even numbers were last shown 10 to 38 days before the period, each on a different date.
    if (i % 2 == 0) history[id] = plus_days(first, -10 - i % 40);
    // Themes follow i % 3 and not the folder in the id: modele_1 lies in calcul but has theme
    // nombres.
    themes[id] = i % 3 == 0 ? "geometrie" : (i % 3 == 1 ? "nombres" : "mesures");
    // Holds back the ten ids of theme geometrie plus numbers 10 and 17, so 18 templates of two
    // themes remain for September. Three ids of distinct themes cannot be found among them.
    if (i % 3 == 0 || i % 7 == 3) (*p.template_available_from)[id] = "01_10_2025";
  }
  // Gives 24 sessions, of which 14 fall before 01_10, which is why more than 10 relaxed picks are
  // expected.
  const auto dates = weekly(first, 8, {0, 1, 2});
  pe::AssignmentTrace trace;
  const auto plan = pe::assign_sessions(templates, history, dates, themes, p,
                                        pe::assignment_seed("5A", 0, templates, p), {pe::ScoreMode::Incremental, &trace});
  EXPECT_GT(trace.relaxed_picks, 10u);
  std::string listing;
  for (const auto& s : plan) {
    listing += vz::util::format_dd_mm_yyyy(s.date) + " [";
    // Quotes, commas and spaces must match the reference listing byte for byte, since the whole
    // text is hashed.
    for (std::size_t i = 0; i < s.template_ids.size(); ++i) listing += (i ? ", '" : "'") + s.template_ids[i] + "'";
    listing += "]\n";
  }
  // The hash alone says nothing about what changed; the length gives a first hint, and the next
  // check prints the listing when it fails.
  EXPECT_EQ(listing.size(), 2076u);
  EXPECT_EQ(pe::siphash13(listing), 0x1f2310c704a7052bULL) << listing;
}
