#pragma once
// Session assignment: which templates of a progression period go into which session of a class.
//
//   using namespace vz::planning_engine;
//   std::vector<std::string> templates = period.template_ids;        // order matters (it shapes the bag)
//   std::vector<Date> dates = ...;                                    // one per session, in session order
//   TemplateHistory history = ...;                                   // id -> last date shown before the period
//   ThemeMap themes = vz::models::template_themes(templates, folder); // id -> theme (absent: unknown)
//   std::vector<SessionAssignment> plan =
//       plan_period_sessions("5A", period_index, templates, history, dates, themes, params);
//   for (const SessionAssignment& s : plan) { s.date; s.template_ids; }   // one per date, same order
//
// plan_period_sessions is assignment_seed + assign_sessions. The result depends only on the
// arguments: the same class, period index, template list, history, dates, themes and parameters give
// the same assignment, bit for bit, on every run and every thread (see random.hpp for the generator).
// The order of entries in the maps (history, themes, parameter maps) never matters; the order of the
// template list changes the bag but not the seed. Nothing fails and nothing is read or written.
//
// Exact behaviour of assign_sessions:
// - Empty template list or empty date list: an empty result (no session at all).
// - Per session (in date order): k_eff = min(number of list entries, templates_per_session);
//   kk = min(distinct ids available on the date, k_eff). A session gets kk distinct ids drawn from a
//   weighted bag (a template weighing w against the lightest w_min has round(w / w_min) copies,
//   limited to 1..8), by ascending keys -ln(u) / w; ids not yet available on the date
//   (`template_available_from`) are never picked; with at least 3 distinct themes in the period two
//   templates of one theme are not put together (unless one of them has no known theme); an id of
//   the previous session (for the first session: the ids of the latest history date) is avoided.
//   After 100 failed strict attempts one relaxed attempt keeps only the availability and the
//   no-repeat rules, so such a session may share ids with its predecessor or hold fewer ids.
// - With at least two sessions, 2000 random exchanges of two ids between two sessions; an exchange is
//   kept when the sessions still satisfy availability, the theme rule, no repeat and no id in common
//   with their neighbours, and it strictly raises retention_score - 0.15 * gap_deviation.
//   The local search updates the score incrementally; the result is identical to recomputing it
//   whole after every exchange (ScoreMode::FullRecompute, used by the tests).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/planning_engine/model.hpp"
#include "core/planning_engine/random.hpp"

namespace vz::planning_engine {

struct SessionAssignment {
  Date date;
  std::vector<std::string> template_ids;  // distinct, in the order picked
  bool operator==(const SessionAssignment&) const = default;
};

using TemplateHistory = std::map<std::string, Date>;  // id -> latest date shown in earlier periods
using ThemeMap = std::map<std::string, std::string>;  // id -> theme text

// The 64-bit seed of an assignment: SipHash-1-3 (zero key) over class id + 0xFF, the period index
// (u64 LE), templates_per_session (u64 LE), then for each id in ascending byte order (repeats kept):
// id + 0xFF, weight_seed_text + 0xFF, spacing override (8 zero bytes, or u64 1 then the u32 LE),
// raw `template_available_from` text (8 zero bytes, or u64 1 then the text + 0xFF).
std::uint64_t assignment_seed(std::string_view class_id, std::uint64_t period_index,
                              const std::vector<std::string>& templates, const SimulationParamsDto& params);

enum class ScoreMode {
  Incremental,    // recompute only what an exchange changes (the normal mode)
  FullRecompute,  // recompute both score terms from scratch after every exchange (reference)
};

// What a call did (benchmarks, tests).
struct AssignmentTrace {
  std::uint64_t draws = 0;            // 64-bit generator values consumed
  std::uint64_t relaxed_picks = 0;    // picks that needed the relaxed attempt
  std::uint64_t evaluations = 0;      // exchanges that passed the checks and were scored
  std::uint64_t accepted = 0;         // exchanges kept
  double final_score = 0;             // retention_score - 0.15 * gap_deviation at the end (0 without search)
};

struct AssignOptions {
  ScoreMode mode = ScoreMode::Incremental;
  AssignmentTrace* trace = nullptr;
};

std::vector<SessionAssignment> assign_sessions(const std::vector<std::string>& templates,
                                               const TemplateHistory& history, const std::vector<Date>& dates,
                                               const ThemeMap& themes, const SimulationParamsDto& params,
                                               std::uint64_t seed, const AssignOptions& options = {});

// assignment_seed, then assign_sessions.
std::vector<SessionAssignment> plan_period_sessions(std::string_view class_id, std::uint64_t period_index,
                                                    const std::vector<std::string>& templates,
                                                    const TemplateHistory& history, const std::vector<Date>& dates,
                                                    const ThemeMap& themes, const SimulationParamsDto& params);

// Stored sessions as assignments: the (date, template ids) entries that scan_class_database gives
// (core/models/planning_scans.hpp), in the same order.
std::vector<SessionAssignment> sessions_from_dated_ids(
    const std::vector<std::pair<Date, std::vector<std::string>>>& dated);
// The history the next period starts from: `history` with, for every id of the sessions, the later of
// its history date and its latest session date.
TemplateHistory latest_showings(const std::vector<SessionAssignment>& sessions, TemplateHistory history = {});

// ---------------------------------------------------------------- the rules, one by one

// True when the rule is inactive, when `ids` holds fewer than 2 ids, or when some id has no theme;
// otherwise true exactly when all themes differ.
bool themes_all_distinct(std::span<const std::string> ids, const ThemeMap& themes, bool rule_active);
// Different theme texts among the ids that have one.
std::size_t count_distinct_themes(std::span<const std::string> ids, const ThemeMap& themes);

// The forgetting-curve term: one running total over the ids of the history and of the sessions (in
// ascending byte order) and the calendar days from the first to the last session's date (by position)
// of each id's retention; exposures before the first date count for the stability only. 0 without sessions.
double retention_score(const std::vector<SessionAssignment>& sessions, const TemplateHistory& history,
                       const SimulationParamsDto& params);
// Sum over ids (byte order) with a target > 0 and at least two sessions of |gap - target| for each
// pair of consecutive sessions holding the id (gaps counted in sessions).
double gap_deviation(const std::vector<SessionAssignment>& sessions, const std::map<std::string, double>& targets);
// Target gap of each id of the list: its spacing override, else session_count / e with
// e = weight * total_slots / sum_of_weights (0 when e <= 0).
std::map<std::string, double> target_gaps(const std::vector<std::string>& templates, const SimulationParamsDto& params,
                                          double total_slots, double sum_of_weights, std::size_t session_count);

// The greedy steps, exposed for tests. Positions index the bag.
std::vector<std::string> build_weighted_bag(const std::vector<std::string>& templates,
                                            const SimulationParamsDto& params, EngineRng& rng);
std::vector<std::size_t> weighted_random_order(std::span<const double> weights, EngineRng& rng);
// Picks k ids for a session on `date` and removes them from the bag (see the top of this file).
std::vector<std::string> pick_session_templates(std::vector<std::string>& bag, std::size_t k, const ThemeMap& themes,
                                                bool rule_active, const std::vector<std::string>* previous,
                                                const SimulationParamsDto& params, const Date& date, EngineRng& rng);

}  // namespace vz::planning_engine
