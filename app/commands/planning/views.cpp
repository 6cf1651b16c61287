// Session detail views of one class: per period counts, session rows, periods with their focus.
#include <algorithm>
#include <set>
#include <system_error>

#include "app/commands/planning/planning.hpp"
#include "app/commands/planning/school_zone.hpp"
#include "core/models/school_calendar.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/read_file.hpp"
#include "core/util/time.hpp"
#include "core/util/utf8.hpp"
#include "core/models/class_texts.hpp"
#include "core/util/civil_date.hpp"

namespace vz::planning {

namespace fs = std::filesystem;
using models::SessionDate;

namespace {

constexpr const char* kMonthNames[] = {"Janvier", "Fevrier", "Mars",      "Avril",   "Mai",      "Juin",
                                       "Juillet", "Aout",    "Septembre", "Octobre", "Novembre", "Decembre"};

struct Loaded {
  fs::path base;
  models::PlanningConfig cfg;
  std::string class_id;
  models::ClassConfig cls;
  // The month files of the call, each read once for every row and count.
  models::MonthFiles files{base};
  // Only this class's series count (the classes of a level share its month files), in every folder
  // of the class, with the sessions its reuse rules fill.
  models::ClassSeries series = models::class_series(cfg, class_id, cls);
};

// The common preamble: base, planning, class ("Classe X introuvable" or "... non trouvee dans le planning").
Result<Loaded> preamble(std::string_view generated_base, std::string_view class_id, bool short_missing_text) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  auto cfg = models::load_planning_file(models::planning_path(*base));
  if (!cfg) return std::unexpected(cfg.error());
  auto it = cfg->classes.find(std::string(class_id));
  if (it == cfg->classes.end())
    return std::unexpected(models::missing_class_text(
        class_id, short_missing_text ? models::MissingClass::Short : models::MissingClass::InSchedule));
  models::ClassConfig cls = it->second;
  return Loaded{*base, std::move(*cfg), std::string(class_id), std::move(cls), models::MonthFiles(*base)};
}

struct Rows {
  Ordered sessions = Ordered::array();
  std::uint32_t total = 0, generated = 0, compiled = 0;
};

// The sessions a view lists from first to last: the slots on the days `class_day` keeps, and on the
// other days those that hold a stored series of the class, so that a series made before the calendar
// gave its day off stays listed (and openable) where it is.
template <class ClassDay>
std::vector<models::ClassSession> listed_sessions(Loaded& l, const SessionDate& first, const SessionDate& last,
                                                  ClassDay class_day) {
  std::vector<models::ClassSession> out;
  for (auto& s : models::enumerate_class_slots(l.cls, first, last))
    if (class_day(s.date) || models::session_series(l.files, l.series, s, models::SessionLook::Series).place)
      out.push_back(std::move(s));
  return out;
}

// Over a progression period: its own dates, less the days without class in every zone.
std::vector<models::ClassSession> period_sessions(Loaded& l, const SessionDate& first, const SessionDate& last) {
  return listed_sessions(l, first, last, [](const SessionDate& d) { return models::is_school_day(d, {}); });
}

// Over the validity: the class days of its zone (the settings' for a class without a progression).
std::vector<models::ClassSession> validity_sessions(Loaded& l, const SessionDate& first, const SessionDate& last) {
  const std::string zone = models::class_school_zone(l.cfg, l.class_id, l.cls, shared::settings_school_zone());
  return listed_sessions(l, first, last, [&](const SessionDate& d) { return models::is_school_day(d, zone); });
}

Rows session_rows(Loaded& l, const std::vector<models::ClassSession>& sessions, const models::SetRefs& sets) {
  Rows rows;
  for (const auto& s : sessions) {
    const std::string date = models::format_session_date(s.date);
    std::string status = "missing";
    bool latex_errors = false, outdated = false;
    if (auto fill = models::session_series(l.files, l.series, s); fill.place) {
      // A PDF built from texts the series no longer holds is to compile again.
      status = fill.compiled() ? "compiled" : "generated";
      outdated = fill.pdf_outdated;
      latex_errors = fill.compiled() && models::compiled_with_latex_errors(*fill.pdf);
    }
    Ordered row = Ordered::object();
    row["date"] = date;
    row["dayName"] = s.day;
    row["weekNumber"] = iso_week(s.date);
    row["month"] = s.date.month;
    row["monthName"] = kMonthNames[s.date.month - 1];
    row["year"] = s.date.year;
    row["status"] = status;
    // A compiled session whose PDF came with LaTeX errors (its log holds "!" lines).
    if (latex_errors) row["latexErrors"] = true;
    // A generated session whose PDF shows the series as it was before it was written again.
    if (outdated) row["pdfOutdated"] = true;
    row["themes"] = models::session_themes(sets, date);
    rows.sessions.push_back(std::move(row));
    ++rows.total;
    if (status != "missing") ++rows.generated;
    if (status == "compiled") ++rows.compiled;
  }
  return rows;
}

Ordered detail_list(Rows rows) {
  Ordered o = Ordered::object();
  o["sessions"] = std::move(rows.sessions);
  o["total"] = rows.total;
  o["generated"] = rows.generated;
  o["compiled"] = rows.compiled;
  return o;
}

Result<std::pair<SessionDate, SessionDate>> validity_dates(const models::ClassConfig& cls) {
  auto first = models::parse_session_date_or_err(cls.validity.start);
  if (!first) return std::unexpected(first.error());
  auto last = models::parse_session_date_or_err(cls.validity.end);
  if (!last) return std::unexpected(last.error());
  return std::pair{*first, *last};
}

}  // namespace

unsigned iso_week(const SessionDate& d) {
  const long long z = util::days_from_civil(d);
  const long long thursday = z + 3 - static_cast<long long>(util::weekday(d));
  const SessionDate t = util::civil_from_days(thursday);
  const long long jan1 = util::days_from_civil(SessionDate{t.year, 1, 1});
  return static_cast<unsigned>((thursday - jan1) / 7 + 1);
}

Result<Ordered> count_period_sessions(std::string_view generated_base, std::string_view class_id,
                                      std::uint64_t period_index) {
  auto l = preamble(generated_base, class_id, true);
  if (!l) return std::unexpected(l.error());
  auto period = models::select_class_period(l->cfg, l->class_id, l->cls, period_index);
  if (!period) return std::unexpected(period.error());
  l->files.read_ahead(l->series.own, period->start, period->end);
  Ordered dates = Ordered::array(), missing = Ordered::array();
  std::uint32_t total = 0, generated = 0, compiled = 0, reused = 0;
  // The classes whose series fill sessions of this one through a reuse rule, by label, in order met.
  Ordered sources = Ordered::array();
  for (const auto& s : models::enumerate_class_sessions(l->cls, period->start, period->end)) {
    const std::string date = models::format_session_date(s.date);
    dates.push_back(date);
    ++total;
    if (auto fill = models::session_series(l->files, l->series, s); fill.place) {
      ++generated;
      if (fill.compiled()) ++compiled;
      if (fill.fill == models::SeriesFill::Reused && fill.rule) {
        ++reused;
        const std::string& source = fill.rule->rule.source_class;
        auto it = l->cfg.classes.find(source);
        const std::string label = it != l->cfg.classes.end() && !it->second.label.empty() ? it->second.label : source;
        if (std::find(sources.begin(), sources.end(), label) == sources.end()) sources.push_back(label);
      }
    } else {
      missing.push_back(date);
    }
  }
  // Distinct stored dates of the class in the period (a series is stored in the file of its date's
  // month), its reused sessions included.
  std::set<std::string> items;
  const long long a = util::days_from_civil(period->start), b = util::days_from_civil(period->end);
  for (const auto& [id, set] : models::class_set_refs(l->files, l->series, period->start, period->end)) {
    auto d = models::parse_session_date(set->date);
    if (!d) continue;
    const long long z = util::days_from_civil(*d);
    if (z >= a && z <= b) items.insert(set->date);
  }
  Ordered o = Ordered::object();
  o["totalSessions"] = total;
  o["generatedSessions"] = generated;
  o["compiledSessions"] = compiled;
  // Of the generated sessions, those another class's series fill (never generated for this class).
  o["reusedSessions"] = reused;
  o["reusedFrom"] = std::move(sources);
  o["itemCount"] = static_cast<std::uint32_t>(items.size());
  o["sessionDates"] = std::move(dates);
  o["missingDates"] = std::move(missing);
  return o;
}

Result<Ordered> get_class_session_details(std::string_view generated_base, std::string_view class_id) {
  auto l = preamble(generated_base, class_id, false);
  if (!l) return std::unexpected(l.error());
  auto range = validity_dates(l->cls);
  if (!range) return std::unexpected(range.error());
  auto sets = models::class_set_refs(l->files, l->series, range->first, range->second);
  return detail_list(session_rows(*l, validity_sessions(*l, range->first, range->second), sets));
}

Result<Ordered> get_period_session_details(std::string_view generated_base, std::string_view class_id,
                                           std::uint64_t period_index) {
  auto l = preamble(generated_base, class_id, false);
  if (!l) return std::unexpected(l.error());
  auto period = models::select_class_period(l->cfg, l->class_id, l->cls, period_index);
  if (!period) return std::unexpected(period.error());
  auto sets = models::class_set_refs(l->files, l->series, period->start, period->end);
  return detail_list(session_rows(*l, period_sessions(*l, period->start, period->end), sets));
}

Result<Ordered> get_class_sessions_by_period(std::string_view generated_base, std::string_view class_id) {
  auto l = preamble(generated_base, class_id, false);
  if (!l) return std::unexpected(l.error());
  auto id = models::resolve_progression_id(l->class_id, l->cls, l->cfg);
  if (!id) return std::unexpected(id.error());
  if (!l->cfg.progressions) return std::unexpected(std::string("Aucune configuration de progression"));
  auto prog = l->cfg.progressions->find(*id);
  if (prog == l->cfg.progressions->end()) return std::unexpected("Progression " + *id + " introuvable");
  auto range = validity_dates(l->cls);
  if (!range) return std::unexpected(range.error());
  auto sets = models::class_set_refs(l->files, l->series, range->first, range->second);

  const auto today_local = util::local_date(util::now());
  const long long today = util::days_from_civil(SessionDate{today_local.year, today_local.month, today_local.day});
  Ordered periods = Ordered::array();
  std::optional<std::uint64_t> focus, last_listed;
  std::uint32_t total = 0, generated = 0, compiled = 0;
  const auto& list = prog->second.periods;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto& p = list[k];
    auto start = models::parse_session_date(p.start);
    auto end = models::parse_session_date(p.end);
    if (!start || !end) continue;
    if (!focus) {
      const long long a = util::days_from_civil(*start), b = util::days_from_civil(*end);
      if (today < a || (today >= a && today <= b)) focus = k;
    }
    Rows rows = session_rows(*l, period_sessions(*l, *start, *end), sets);
    total += rows.total;
    generated += rows.generated;
    compiled += rows.compiled;
    Ordered summary = Ordered::object();
    summary["label"] = p.label;
    summary["start"] = p.start;
    summary["end"] = p.end;
    summary["index"] = static_cast<std::uint64_t>(k);
    summary["sessions"] = std::move(rows.sessions);
    summary["total"] = rows.total;
    summary["generated"] = rows.generated;
    summary["compiled"] = rows.compiled;
    periods.push_back(std::move(summary));
    last_listed = k;
  }
  Ordered o = Ordered::object();
  o["periods"] = std::move(periods);
  // Always the index of a listed period: the focus, else the last one listed.
  o["focusPeriodIndex"] = focus ? *focus : last_listed.value_or(0);
  o["total"] = total;
  o["generated"] = generated;
  o["compiled"] = compiled;
  return o;
}

}  // namespace vz::planning
