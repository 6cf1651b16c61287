// What a batch must not lose of the teacher's work: the series written by hand that a forced
// generation meets, and the sessions drawn from a template mended since, drawn again.
#include <algorithm>

#include "app/commands/planning/batch/batch.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_scans.hpp"
#include "core/planning_engine/template_changes.hpp"

namespace vz::planning_batch {

namespace fs = std::filesystem;

namespace {

// Finds series that deserve care in a class's period and can redraw the questions of those whose
// templates changed. The listing calls only read: one reports hand-written series within an
// optional date range, the other sessions with changed templates. Redrawing repeats that second
// search itself, so it needs no earlier listing, then updates the monthly databases one session at
// a time. A failure on one session is collected in the result while the others go on.
struct Span {
  SessionDate start, end;    // the period
  SessionDate first, last;   // the span asked
};

Result<Span> period_span(const ClassPeriodLookup& p, const std::optional<std::vector<std::string>>& date_range) {
  auto start = models::parse_session_date_or_err(p.period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p.period.end);
  if (!end) return std::unexpected(end.error());
  Span s{*start, *end, *start, *end};
  // Only a list of exactly two dates narrows the span; any other size leaves the whole period.
  if (date_range && date_range->size() == 2) {
    auto a = models::parse_session_date((*date_range)[0]);
    if (!a) return std::unexpected("Format de date invalide pour date_range start: " + (*date_range)[0]);
    auto b = models::parse_session_date((*date_range)[1]);
    if (!b) return std::unexpected("Format de date invalide pour date_range end: " + (*date_range)[1]);
    // The asked range is clipped to the period: for a period from 1 to 30 September, a range from
    // 10 September to 15 October gives 10 to 30 September. A range wholly outside leaves first
    // after last, which callers must treat as empty.
    s.first = std::max(s.first, *a);
    s.last = std::min(s.last, *b);
  }
  return s;
}

std::optional<fs::path> folder_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return fs::path(*text);
}

}  // namespace

Result<std::vector<HandWrittenSeries>> list_hand_written_series(std::string_view generated_base,
                                                                std::string_view class_id, std::uint64_t period_index,
                                                                const std::optional<std::vector<std::string>>& date_range) {
  auto p = lookup_class_period(generated_base, class_id, period_index);
  if (!p) return std::unexpected(p.error());
  auto span = period_span(*p, date_range);
  if (!span) return std::unexpected(span.error());
  std::vector<HandWrittenSeries> out;
  // A range that misses the period is an empty list, not an error.
  if (span->first > span->last) return out;
  const models::ClassSeries series = p->series();
  models::MonthFiles files(p->base);
  // The fill is tested first, so the set is dereferenced only for a series of the class's own.
  for (const auto& f : models::class_session_fills(files, series, span->first, span->last))
    if (f.fill == models::SeriesFill::Own && models::series_origin(*f.set) == models::SeriesOrigin::Hand)
      out.push_back({models::format_session_date(f.date), f.id});
  return out;
}

Result<std::vector<ChangedTemplateSession>> list_changed_template_sessions(
    std::string_view generated_base, std::string_view class_id, std::uint64_t period_index,
    const std::optional<std::string>& templates_folder) {
  auto p = lookup_class_period(generated_base, class_id, period_index);
  if (!p) return std::unexpected(p.error());
  auto span = period_span(*p, std::nullopt);
  if (!span) return std::unexpected(span.error());
  std::vector<ChangedTemplateSession> out;
  const auto templates = folder_of(templates_folder);
  // The whole period is searched, with no date range to narrow it.
  for (auto& c : planning_engine::changed_template_sessions(p->base, p->series(), span->start, span->end, templates)) {
    // Each template by its name in the bank, not by the path the series keeps.
    std::vector<std::string> names;
    for (const auto& id : c.templates) names.push_back(planning_engine::template_bank_name(id, templates));
    out.push_back({models::format_session_date(c.date), std::move(c.id), std::move(names)});
  }
  return out;
}

Result<RedrawResult> redraw_changed_template_sessions(std::string_view generated_base, std::string_view class_id,
                                                      std::uint64_t period_index,
                                                      const std::optional<std::string>& templates_folder,
                                                      const EventSink& emit) {
  auto p = lookup_class_period(generated_base, class_id, period_index);
  if (!p) return std::unexpected(p.error());
  auto span = period_span(*p, std::nullopt);
  if (!span) return std::unexpected(span.error());
  const auto templates = folder_of(templates_folder);
  // A session's version offset is its place in the whole period, as the generation gave it.
  const auto numbered = models::number_sessions_by_date(models::enumerate_class_sessions(p->cls, span->start, span->end));
  RedrawResult result;
  for (const auto& c : planning_engine::changed_template_sessions(p->base, p->series(), span->start, span->end, templates)) {
    const std::string date_text = models::format_session_date(c.date);
    // Both date and ordinal must match, because a date can hold several sessions. The third
    // numbered session gets offset 2, even when it is the only one being redrawn.
    const auto at = std::find(numbered.begin(), numbered.end(), std::pair{c.date, c.ordinal});
    const std::uint64_t offset = static_cast<std::uint64_t>(at - numbered.begin());
    auto month = models::canonical_series_month(date_text);
    if (!month) {
      result.errors.push_back(date_text + ": " + month.error());
      continue;
    }
    const fs::path file = models::monthly_database_path(p->base / c.folder, *month);
    std::vector<std::string> errors;
    std::uint32_t redrawn = 0;
    // The change is made inside the update callback, on the database it is handed; returning an
    // error there makes the session's write fail.
    auto written = models::update_monthly_database(file, [&](models::MonthlyDatabase& db) -> Result<std::string> {
      // Set back to zero on entry so the count covers this run of the callback only.
      redrawn = 0;
      auto it = db.find(c.id);
      if (it == db.end()) return std::unexpected(std::string("Série non trouvée: ") + c.id);
      models::QuestionSetJson& set = it->second;
      for (auto& [key, q] : set.questions) {
        // The prefix is 9 characters long, so "template:abc" yields the id "abc". Questions with
        // another kind of prompt are left as they are.
        if (!q.prompt.starts_with("template:")) continue;
        const std::string id = q.prompt.substr(9);
        // Among the template questions, only those drawn from a changed template are replaced; the
        // rest of the series keeps its content.
        if (std::find(c.templates.begin(), c.templates.end(), id) == c.templates.end()) continue;
        std::string hash;
        auto drawn = draw_session_question(id, templates, date_text, offset, &hash);
        if (!drawn) {
          errors.push_back(drawn.error());  // the question keeps what it held
          continue;
        }
        q = std::move(*drawn);
        ++redrawn;
        // The map of template hashes is optional and is created at the first redraw, before the
        // new hash is recorded under the template's id.
        if (!set.drawn_from) set.drawn_from.emplace();
        (*set.drawn_from)[id] = std::move(hash);
      }
      set.origin = std::string(models::kOriginBatch);
      return c.id;
    });
    // Drawing errors are kept even if the write then fails, so the caller sees both causes.
    result.errors.insert(result.errors.end(), errors.begin(), errors.end());
    if (!written) {
      result.errors.push_back(date_text + ": " + written.error());
      continue;
    }
    // What was drawn again is what is counted: a series with no question redrawn is not.
    if (redrawn > 0) {
      // Reached only after a successful write. A session with 3 changed questions of which one
      // fails to draw adds 1 session and 2 questions, along with that question's error.
      ++result.sessionsRedrawn;
      result.questionsRedrawn += redrawn;
      result.dates.push_back(date_text);
    }
  }
  // One event covers the whole redraw, sent after the last session; nothing is sent when no
  // question was redrawn or no sink was given.
  if (result.sessionsRedrawn > 0 && emit) {
    // The databases are already written here, so an exception from the listener is swallowed
    // rather than hiding the result.
    try {
      emit("database-changed", nlohmann::json{{"class_id", p->class_id},
                                              {"period_index", period_index},
                                              {"sessions_created", result.sessionsRedrawn}});
    } catch (...) {
    }
  }
  return result;
}

nlohmann::json to_json_value(const HandWrittenSeries& s) { return {{"date", s.date}, {"zrId", s.zrId}}; }
nlohmann::json to_json_value(const ChangedTemplateSession& s) {
  return {{"date", s.date}, {"zrId", s.zrId}, {"templates", s.templates}};
}
// Errors travel beside the counts, so a partial redraw is still an ordinary result that the reader
// must check for both.
nlohmann::json to_json_value(const RedrawResult& r) {
  return {{"sessionsRedrawn", r.sessionsRedrawn}, {"questionsRedrawn", r.questionsRedrawn}, {"dates", r.dates},
          {"errors", r.errors}};
}

}  // namespace vz::planning_batch
