// Retention curves, period analysis and basket diagnostics.
#include "core/planning_engine/retention.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/json/writer.hpp"
#include "core/util/time.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::planning_engine {

namespace {

// Turns the sessions of a period into forgetting curves, their daily mean and summary figures, and
// works out separately how the templates were spread over those sessions. The exported curve and
// period builders differ in which forgetting model they pass on: they end in one shared curve
// routine, and the period builders reach it through one shared analysis routine. There, sessions
// are regrouped as dates per template id, each group becomes a curve over one shared list of day
// texts, and the daily means and summary are then read back from the finished curves. The basket
// diagnostics are computed first and handed in complete, and they work on session positions, not
// on dates. No state is kept between calls.
constexpr double kMinSumOfWeights = 0x1p-52;

std::string date_text(const Date& d) { return util::format_dd_mm_yyyy(d); }

// "DD_MM_YYYY" of every day from start to end inclusive (none when start > end), written once for
// all the curves of a period.
std::vector<std::string> day_texts(const Date& start, const Date& end) {
  std::vector<std::string> out;
  const long long first = util::days_from_civil(start);
  const long long last = util::days_from_civil(end);
  // The test guards the size computation: with an end three days before the start, last - first +
  // 1 is -2, which as an unsigned size would be enormous and make reserve throw. The loop below
  // needs no such guard, since it simply does not run.
  if (last >= first) out.reserve(static_cast<std::size_t>(last - first + 1));
  for (long long day = first; day <= last; ++day) out.push_back(date_text(util::civil_from_days(day)));
  return out;
}

// Walks the period once, day by day, with a cursor into the sorted exposures, so the work grows
// with days plus exposures. The period's length comes from days alone, so days must be the texts
// of consecutive days beginning at start; point i takes its date from days[i].
TemplateCurve curve_with_model(std::string_view template_id, std::vector<Date> exposures, const Date& start,
                               const ForgettingModel& model, const std::vector<std::string>& days) {
  // The cursor further down moves forward only, so the dates must be ascending before they are
  // turned into day numbers. Sorting first also gives appearances its order, because format_dates
  // keeps the order it receives.
  std::stable_sort(exposures.begin(), exposures.end());
  TemplateCurve c;
  c.template_id = std::string(template_id);
  c.template_name = template_file_stem(template_id);
  c.appearances = format_dates(exposures);

  std::vector<long long> shown_days;
  shown_days.reserve(exposures.size());
  for (const Date& d : exposures) shown_days.push_back(util::days_from_civil(d));

  const long long first = util::days_from_civil(start);
  // With an empty days list this is first - 1, so the loop is skipped and the curve ends with no
  // points, zero retention and zero stability.
  const long long last_day = first + static_cast<long long>(days.size()) - 1;
  std::uint64_t n = 0;
  double s = 0.0;
  long long last = 0;
  double weight_total = 0.0;
  double weighted_sum = 0.0;
  std::size_t next = 0;  // first exposure not before the current day
  c.points.reserve(days.size());
  for (long long day = first; day <= last_day; ++day) {
    RetentionPoint p;
    p.day_offset = static_cast<std::uint32_t>(day - first);
    while (next < shown_days.size() && shown_days[next] < day) ++next;
    // next stays on the first of several equal dates and the following day's while loop passes
    // them all, so two showings on one day raise n once. Dates before start are passed on the
    // first day without being counted, and dates after the end are never reached.
    const bool shown = next < shown_days.size() && shown_days[next] == day;
    if (shown) {
      ++n;
      // n already includes today's showing, so the new stability is the one that governs the decay
      // from tomorrow on. Today's own retention is set to 1 directly.
      s = model.stability_after(n);
      last = day;
      p.retention = 1.0;
      p.is_activation = true;
    } else if (n == 0) {
      p.retention = 0.0;
    } else {
      p.retention = ForgettingModel::retention(s, day - last);
    }
    p.stability = s;
    p.date = days[static_cast<std::size_t>(day - first)];
    // Later days weigh more. Over three days with a single showing on the last, the retentions 0,
    // 0, 1 have weights 1, 2, 3, which gives 3 / 6 = 0.5; a plain mean would give 0.33.
    const double w = static_cast<double>(p.day_offset) + 1.0;
    weight_total += w;
    weighted_sum += p.retention * w;
    c.points.push_back(std::move(p));
  }
  c.final_retention = c.points.empty() ? 0.0 : c.points.back().retention;
  c.final_stability = s;
  c.avg_retention = weight_total > 0.0 ? weighted_sum / weight_total : 0.0;
  c.appearance_count = static_cast<std::uint32_t>(n);
  return c;
}

using CurveBuilder = TemplateCurve (*)(std::string_view, std::vector<Date>, const Date&, const Date&,
                                       const SimulationParamsDto&);

// Shared body of both period builders. A template whose showings all fall outside start to end
// still gets a curve, flat at 0, and so lowers the daily means and the period average. Such
// sessions are counted in total_sessions too.
PeriodRetentionAnalysis analysis(std::string_view class_id, std::uint64_t period_index, std::string_view label,
                                 const Date& start, const Date& end, const std::vector<SessionAssignment>& sessions,
                                 const ForgettingModel& model, BasketDiagnostics diagnostics) {
  // An id repeated inside one session adds the same date twice. Both entries remain in the curve's
  // appearances, while its appearance_count rises by one. The map's order also fixes the order of
  // the curves and of the floating-point sums over them.
  std::map<std::string, std::vector<Date>> exposures;  // ascending byte order of the ids
  for (const SessionAssignment& s : sessions)
    for (const std::string& id : s.template_ids) exposures[id].push_back(s.date);

  const std::vector<std::string> days = day_texts(start, end);
  PeriodRetentionAnalysis a;
  a.template_curves.reserve(exposures.size());
  // The date lists are moved out of the map, so exposures must not be read after this loop.
  for (auto& [id, dates] : exposures) a.template_curves.push_back(curve_with_model(id, std::move(dates), start, model, days));

  const long long first = util::days_from_civil(start);
  const long long last = first + static_cast<long long>(days.size()) - 1;
  a.daily_avg_retention.reserve(days.size());
  for (long long day = first; day <= last; ++day) {
    RetentionPoint p;
    p.date = days[static_cast<std::size_t>(day - first)];
    p.day_offset = static_cast<std::uint32_t>(day - first);
    double sum = 0.0;
    std::size_t count = 0;
    for (const TemplateCurve& c : a.template_curves) {
      const std::size_t i = static_cast<std::size_t>(day - first);
      // The curves were built from the same days list, so index i is the same day in each of them;
      // the comparison of offsets keeps the mean tied to that agreement.
      if (i < c.points.size() && c.points[i].day_offset == p.day_offset) {
        sum += c.points[i].retention;
        ++count;
      }
    }
    // Only date, offset and retention are filled in for a mean point; is_activation and stability
    // keep their defaults, false and 0.
    p.retention = count > 0 ? sum / static_cast<double>(count) : 0.0;
    a.daily_avg_retention.push_back(std::move(p));
  }

  // Templates count equally here, however often they were shown: curve averages of 0.5 and 0.9
  // give a mean of 0.7, a minimum of 0.5 and a maximum of 0.9. Without curves the three values
  // stay 0, and front() is not touched.
  if (!a.template_curves.empty()) {
    double sum = 0.0;
    double lo = a.template_curves.front().avg_retention;
    double hi = lo;
    for (const TemplateCurve& c : a.template_curves) {
      sum += c.avg_retention;
      lo = std::min(lo, c.avg_retention);
      hi = std::max(hi, c.avg_retention);
    }
    a.avg_retention = sum / static_cast<double>(a.template_curves.size());
    a.min_retention = lo;
    a.max_retention = hi;
  }

  a.class_id = std::string(class_id);
  a.period_index = period_index;
  a.period_label = std::string(label);
  a.period_start = date_text(start);
  a.period_end = date_text(end);
  a.total_sessions = static_cast<std::uint32_t>(sessions.size());
  a.total_templates = static_cast<std::uint32_t>(a.template_curves.size());
  // Because equality of analyses compares this field as well, two runs on identical input can
  // compare unequal.
  a.computed_at = util::rfc3339_local_now();
  a.diagnostics = std::move(diagnostics);
  return a;
}

}  // namespace

std::vector<std::string> format_dates(const std::vector<Date>& dates) {
  std::vector<std::string> out;
  out.reserve(dates.size());
  for (const Date& d : dates) out.push_back(date_text(d));
  return out;
}

// Formats the day texts anew on each call, which the period analysis avoids by sharing one list
// among its curves.
TemplateCurve build_template_curve(std::string_view template_id, std::vector<Date> exposures, const Date& start,
                                   const Date& end, const SimulationParamsDto& params) {
  return curve_with_model(template_id, std::move(exposures), start, ForgettingModel(params), day_texts(start, end));
}

TemplateCurve build_template_curve_default(std::string_view template_id, std::vector<Date> exposures,
                                           const Date& start, const Date& end) {
  return curve_with_model(template_id, std::move(exposures), start, ForgettingModel(), day_texts(start, end));
}

// The themes reach only the diagnostics; the curves depend on the sessions, the dates and the
// model parameters.
PeriodRetentionAnalysis build_period_analysis(std::string_view class_id, std::uint64_t period_index,
                                              std::string_view period_label, const Date& start, const Date& end,
                                              const std::vector<SessionAssignment>& sessions, const ThemeMap& themes,
                                              const SimulationParamsDto& params) {
  return analysis(class_id, period_index, period_label, start, end, sessions, ForgettingModel(params),
                  build_basket_diagnostics(sessions, themes, params));
}

PeriodRetentionAnalysis build_period_analysis_default(std::string_view class_id, std::uint64_t period_index,
                                                      std::string_view period_label, const Date& start,
                                                      const Date& end,
                                                      const std::vector<SessionAssignment>& sessions) {
  // Without theme information a theme warning would always name 0 themes: it is left out.
  return analysis(class_id, period_index, period_label, start, end, sessions, ForgettingModel(),
                  build_basket_diagnostics(sessions, {}, SimulationParamsDto{}, false));
}

// Works in two passes: the first collects, per id, the positions of the sessions holding it, the
// second turns these into gaps and targets once the sum of weights is known. Gaps are counted in
// sessions, not days, and follow the order of the list as given, so the sessions should arrive in
// chronological order.
BasketDiagnostics build_basket_diagnostics(const std::vector<SessionAssignment>& sessions, const ThemeMap& themes,
                                           const SimulationParamsDto& params, bool warn_about_themes) {
  const std::uint64_t k = templates_per_session(params);
  struct Use {
    std::vector<std::uint32_t> sessions;
    std::uint32_t repeats = 0;
  };
  std::map<std::string, Use> uses;
  BasketDiagnostics out;
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    // Counting per session first makes an id enter its session list once per session, which keeps
    // the positions strictly increasing. A session holding A, A, B adds one position and one
    // repeat to A, and one position to B.
    std::map<std::string, std::uint32_t> counts;
    for (const std::string& id : sessions[s].template_ids) ++counts[id];
    for (const auto& [id, c] : counts) {
      Use& u = uses[id];
      u.sessions.push_back(static_cast<std::uint32_t>(s));
      if (c >= 2) u.repeats += c - 1;
    }
    // Compares the raw list length, repeats included: with k = 3, a session of A, A, B is not
    // underfilled.
    if (sessions[s].template_ids.size() < k) ++out.underfilled_sessions;
  }

  double sum_w = -0.0;
  for (const auto& [id, u] : uses) sum_w += template_weight(params, id);
  // Keeps the division below defined when the weights add up to nothing; a template of weight 0
  // then gets an expected count of 0 and a target gap of 0.
  if (sum_w < kMinSumOfWeights) sum_w = kMinSumOfWeights;
  const double total_slots = static_cast<double>(k) * static_cast<double>(sessions.size());
  const auto session_count = static_cast<double>(sessions.size());

  std::set<std::string> theme_texts;
  for (const auto& [id, u] : uses) {
    TemplateDiagnostic d;
    d.template_id = id;
    d.template_name = template_file_stem(id);
    if (auto t = themes.find(id); t != themes.end()) {
      d.theme = t->second;
      theme_texts.insert(t->second);
    }
    d.weight = template_weight(params, id);
    d.occurrences = static_cast<std::uint32_t>(u.sessions.size());
    // Positions 0, 3, 4 give gaps 3 and 1, so the average is 2 and the smallest is 1. With a
    // single session both stay 0, a value no real gap can have.
    if (u.sessions.size() >= 2) {
      std::uint64_t sum = 0;
      std::uint32_t smallest = UINT32_MAX;
      for (std::size_t j = 0; j + 1 < u.sessions.size(); ++j) {
        const std::uint32_t gap = u.sessions[j + 1] - u.sessions[j];
        sum += gap;
        smallest = std::min(smallest, gap);
      }
      d.avg_gap = static_cast<double>(sum) / static_cast<double>(u.sessions.size() - 1);
      d.min_gap = smallest;
    }
    if (auto o = spacing_override(params, id)) {
      d.target_gap = static_cast<double>(*o);
    } else {
      // e is the template's share of all slots by weight, among the templates that appear. With k
      // = 3, 10 sessions and a weight of 1 out of 5, e is 30 * 1 / 5 = 6 showings, so the target
      // gap is 10 / 6, about 1.67 sessions. An explicit override bypasses this.
      const double e = total_slots * d.weight / sum_w;
      d.target_gap = e > 0.0 ? session_count / e : 0.0;
    }
    d.same_session_repeats = u.repeats;
    out.total_same_session_repeats += u.repeats;
    out.templates.push_back(std::move(d));
  }
  out.distinct_themes = static_cast<std::uint32_t>(theme_texts.size());
  // Three per session with two distinct themes warns; k = 2 does not, whatever the themes.
  if (warn_about_themes && !out.templates.empty() && k >= 3 && out.distinct_themes < k) {
    const std::string kt = json::number_text(k);
    out.theme_warning = "Le panier ne contient que " + json::number_text(out.distinct_themes) +
                        " thème(s) distinct(s). Il faut au moins " + kt + " thèmes différents pour des séries de " +
                        kt + " sans répétition.";
  }
  return out;
}

// Works on the text alone and never touches the disk. "a/b/fiche.tar.gz" gives "fiche.tar",
// "a/fiche.html/" gives "fiche", and "a/b/." gives "b" through the recursion, which ends because
// each call receives a shorter text.
std::string template_file_stem(std::string_view id) {
  std::string_view p = id;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const auto cut = p.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") {
    // "." as the last component is skipped by path rules: use the one before it.
    if (last == "." && cut != std::string_view::npos) return template_file_stem(p.substr(0, cut));
    return std::string(id);
  }
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

}  // namespace vz::planning_engine
