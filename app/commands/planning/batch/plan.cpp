// The plan of a whole period, shared by generation and simulation.
#include <algorithm>

#include "app/commands/planning/batch/batch.hpp"
#include "core/models/planning_scans.hpp"

namespace vz::planning_batch {

namespace pe = planning_engine;

// Plans which templates each session of a period receives, without writing anything. The showings
// of earlier periods are gathered from the class database first, then the period's own dates are
// numbered and handed with that history to the planning engine. Its answers are matched back to
// the sessions by position, so dates and numbered sessions must keep the same order. A last step
// regroups planned sessions by date, in the shape the engine uses for stored ones.
pe::TemplateHistory build_template_history(const std::filesystem::path& base, const models::ClassSeries& series,
                                           const models::Progression& progression,
                                           std::uint64_t period_index) {
  pe::TemplateHistory history;
  // Periods before the current one only: index 2 reads periods 0 and 1, index 0 reads none. The
  // minimum keeps a large index inside the list.
  const auto count = std::min<std::uint64_t>(period_index, progression.periods.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto& p = progression.periods[static_cast<std::size_t>(i)];
    auto s = models::parse_session_date(p.start);
    auto e = models::parse_session_date(p.end);
    // An earlier period with an unreadable date adds nothing to the history, whereas the planned
    // period's own dates must parse or the plan fails.
    if (!s || !e) continue;
    // The history so far is passed in and replaced by the result, so periods accumulate from
    // oldest index to newest.
    history = pe::latest_showings(pe::sessions_from_dated_ids(models::scan_class_database(base, series, *s, *e)),
                                  std::move(history));
  }
  return history;
}

Result<PeriodPlan> plan_period(const ClassPeriodLookup& p, std::uint64_t period_index,
                               const std::optional<std::filesystem::path>& templates_folder,
                               const models::SimulationParamsDto& params) {
  auto start = models::parse_session_date_or_err(p.period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p.period.end);
  if (!end) return std::unexpected(end.error());
  PeriodPlan plan;
  plan.start = *start;
  plan.end = *end;
  plan.params = params;
  plan.themes = models::template_themes(p.period.template_ids, templates_folder);

  const auto numbered = models::number_sessions_by_date(models::enumerate_class_sessions(p.cls, *start, *end));
  std::vector<pe::Date> dates;
  dates.reserve(numbered.size());
  for (const auto& [d, n] : numbered) dates.push_back(d);
  const auto history = build_template_history(p.base, p.series(), p.progression, period_index);
  const auto assigned = pe::plan_period_sessions(p.class_id, period_index, p.period.template_ids, history, dates,
                                                 plan.themes, params);
  const std::string classe = set_class_name(p.class_id, p.cls);
  plan.sessions.reserve(numbered.size());
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    PlannedSession s;
    s.date = numbered[i].first;
    s.ordinal = numbered[i].second;
    s.set_id = models::session_file_stem(models::format_session_date(s.date), classe, s.ordinal);
    // A session beyond the engine's answers stays in the plan with no templates.
    if (i < assigned.size()) s.template_ids = assigned[i].template_ids;
    plan.sessions.push_back(std::move(s));
  }
  return plan;
}

std::vector<pe::SessionAssignment> as_stored_sessions(const std::vector<PlannedSession>& sessions) {
  // The database holds a date's sets under their identifiers, in byte order (ZR2_... before ZR_...).
  std::vector<const PlannedSession*> order;
  // Pointers into the caller's vector, so sorting copies no session and leaves the given order
  // untouched.
  for (const auto& s : sessions) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const PlannedSession* a, const PlannedSession* b) {
    if (a->date != b->date) return a->date < b->date;
    return a->set_id < b->set_id;
  });
  std::vector<pe::SessionAssignment> out;
  for (const PlannedSession* s : order) {
    // Skipped before a date entry is opened, so a date whose sessions are all empty does not
    // appear.
    if (s->template_ids.empty()) continue;
    // Sorting has put equal dates side by side, so comparing with the last entry is enough. Two
    // sets on one date holding [a, b] and [c] become a single entry [a, b, c].
    if (out.empty() || out.back().date != s->date) out.push_back({s->date, {}});
    auto& ids = out.back().template_ids;
    ids.insert(ids.end(), s->template_ids.begin(), s->template_ids.end());
  }
  return out;
}

}  // namespace vz::planning_batch
