// Planning progress: completed, reused and missing sessions of every class over its validity.
#include "app/commands/planning/planning.hpp"
#include "app/commands/planning/school_zone.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/models/class_texts.hpp"

namespace vz::planning {

namespace fs = std::filesystem;

namespace {

// Subtracts in two steps, each stopped at zero, because the counts are unsigned and a plain
// difference could wrap to a huge number. With 10, 4 and 3 it goes 10 to 6 to 3; with 5, 4 and 3
// it goes 5 to 1 to 0.
std::uint32_t remaining_of(std::uint32_t total, std::uint32_t completed, std::uint32_t reused) {
  std::uint32_t left = total > completed ? total - completed : 0;
  return left > reused ? left - reused : 0;
}

// Gives a value on the 0 to 100 scale, so 3 of 4 is 75. A class without sessions gets 0 instead of
// a division by zero. Nothing caps the result: done has to stay within total, which the callers
// ensure by counting both from the same sessions.
float percent_of(std::uint32_t done, std::uint32_t total) {
  if (total == 0) return 0.0f;
  float q = static_cast<float>(done) / static_cast<float>(total);
  return q * 100.0f;
}

constexpr auto reuse_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, source_class, source_day, source_slot); };

// The lists of the two status records take the percentage's form: the page's answers write the
// float's shortest text (33.333336), the remote control's the double it widens to (33.33333587646484).
double page_percent(float f) { return json::f32(f); }
double ws_percent(float f) { return static_cast<double>(f); }

// Builds the field visitor of one class record. The percentage form is a parameter so that the
// page and the remote control share one list of fields, and it is captured by value because the
// returned lambda outlives this call. Members whose output name differs from their own, such as
// total, are named by hand.
template <class Percent>
auto class_fields(Percent percent) {
  return [percent](auto& r, auto&& f) {
    f("class_id", r.class_id);
    VZ_FIELDS(f, r, label, level, color);
    f("total_sessions", r.total);
    f("completed_sessions", r.completed);
    f("reused_sessions", r.reused);
    f("remaining_sessions", r.remaining);
    f("completion_percent", percent(r.percent));
    f("next_missing", r.next_missing);
  };
}

// Writes each class with the same percentage form as the overall figure, so one answer never mixes
// the two. The sum of reused sessions has no field here: with 10 in total, 4 completed and 3
// remaining, the other 3 are the reused ones.
template <class Percent>
Ordered status_json(const PlanningStatus& s, Percent percent) {
  return json::write_fields(
      s,
      [percent](auto& r, auto&& f) {
        Ordered classes = Ordered::array();
        for (const auto& c : r.classes) classes.push_back(json::write_fields(c, class_fields(percent), json::Naming::Camel));
        f("classes", classes);
        f("total_sessions", r.total);
        f("total_completed", r.completed);
        f("total_remaining", r.remaining);
        f("overall_percent", percent(r.percent));
      },
      json::Naming::Camel);
}

// Stops at the first step that fails and hands its error on unchanged. The planning is moved into
// the returned pair, so callers that bind references to it must keep the result alive while they
// use them.
Result<std::pair<fs::path, models::PlanningConfig>> base_and_planning(std::string_view generated_base) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  auto cfg = models::load_planning_file(models::planning_path(*base));
  if (!cfg) return std::unexpected(cfg.error());
  return std::pair{*base, std::move(*cfg)};
}

}  // namespace

namespace {
// What a class's status reads: its own folders' month files over its validity (nothing without one).
std::vector<models::MonthFiles::Period> status_reads(const models::PlanningConfig& cfg, const std::string& class_id,
                                                     const models::ClassConfig& cls) {
  auto first = models::parse_session_date(cls.validity.start);
  auto last = models::parse_session_date(cls.validity.end);
  // The same test as in compute_class_planning_status: a class that will list no sessions asks for
  // no files.
  if (!first || !last) return {};
  std::vector<models::MonthFiles::Period> out;
  for (const auto& folder : models::class_series(cfg, class_id, cls).own.folders) out.push_back({folder, *first, *last});
  return out;
}
}  // namespace

// For a single class: the month files live only for this call. A caller with several classes uses
// the overload below with one shared MonthFiles.
ClassPlanningStatus compute_class_planning_status(const std::string& class_id, const models::ClassConfig& cls,
                                                  const models::PlanningConfig& cfg, const fs::path& base,
                                                  std::string_view settings_zone) {
  models::MonthFiles files(base);
  return compute_class_planning_status(class_id, cls, cfg, files, settings_zone);
}

// Puts each session in exactly one of three places: completed, reused or next_missing. The
// remaining count therefore equals the length of next_missing. With 20 sessions, 12 of its own and
// 3 reused, 5 are missing, remaining is 5 and the percentage is 75. A new outcome in the loop must
// keep this split or the figures stop agreeing.
ClassPlanningStatus compute_class_planning_status(const std::string& class_id, const models::ClassConfig& cls,
                                                  const models::PlanningConfig& cfg, models::MonthFiles& files,
                                                  std::string_view settings_zone) {
  ClassPlanningStatus s;
  s.class_id = class_id;
  s.label = cls.label;
  s.level = cls.level;
  s.color = cls.color.value_or(std::string(kDefaultColor));
  auto first = models::parse_session_date(cls.validity.start);
  auto last = models::parse_session_date(cls.validity.end);
  // The label, level and colour are filled in before this return, so a class whose validity has an
  // unreadable date still appears in the list, without any session counted.
  if (!first || !last) return s;
  // Class days only: the sessions of its zone's holidays (summer included) are no sessions to prepare,
  // for a class without a progression too (the settings' zone).
  auto sessions = models::enumerate_class_days(cfg, class_id, cls, *first, *last, settings_zone);
  const auto series = models::class_series(cfg, class_id, cls);
  files.read_ahead(status_reads(cfg, class_id, cls));
  for (const auto& session : sessions) {
    // Only where the series comes from matters here. Whether its PDF is compiled is not looked at,
    // so a session counts as completed as soon as it has a series of its own.
    const auto fill = models::session_series(files, series, session, models::SessionLook::Series);
    if (fill.fill == models::SeriesFill::Own) {
      ++s.completed;
      continue;
    }
    if (fill.fill == models::SeriesFill::Reused) {
      ++s.reused;
      continue;
    }
    // A session can be missing although a reuse rule covers it. The rule's source then goes along
    // in reuse_from; without a rule that field stays empty.
    MissingSession m{models::format_session_date(session.date), session.day, session.slot, std::nullopt};
    if (fill.rule)
      m.reuse_from = ReuseSource{fill.rule->rule.source_class, fill.rule->rule.source_day, fill.rule->rule.source_slot};
    s.next_missing.push_back(std::move(m));
  }
  s.total = static_cast<std::uint32_t>(sessions.size());
  s.remaining = remaining_of(s.total, s.completed, s.reused);
  // Reused sessions count as done in the percentage, though they are kept out of the completed
  // figure.
  s.percent = percent_of(s.completed + s.reused, s.total);
  return s;
}

// Adds up the classes' counts and derives the overall figures from the sums, not from the classes'
// percentages. One class at 1 of 10 and another at 30 of 30 give 31 of 40, or 77.5, where the mean
// of the two would be 55.
Result<PlanningStatus> get_planning_status(std::string_view generated_base) {
  auto loaded = base_and_planning(generated_base);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& [base, cfg] = *loaded;
  PlanningStatus out;
  std::uint32_t reused = 0;
  // One read per month file for all the classes (the classes of a level share its files).
  models::MonthFiles files(base);
  // Every class's month files read at once, on the same threads.
  std::vector<models::MonthFiles::Period> periods;
  for (const auto& [id, cls] : cfg.classes)
    for (auto& p : status_reads(cfg, id, cls)) periods.push_back(std::move(p));
  files.read_ahead(periods);
  // Read once before the loop, so that all classes of one answer are counted with the same zone,
  // even if the settings change meanwhile.
  const std::string zone = shared::settings_school_zone();
  for (const auto& [id, cls] : cfg.classes) {
    auto s = compute_class_planning_status(id, cls, cfg, files, zone);
    out.total += s.total;
    out.completed += s.completed;
    reused += s.reused;
    // Moved last: the sums above still read s.
    out.classes.push_back(std::move(s));
  }
  out.remaining = remaining_of(out.total, out.completed, reused);
  out.percent = percent_of(out.completed + reused, out.total);
  return out;
}

// Unlike the overall status, this one fails on an id the planning does not hold. The dates of the
// other classes are not looked at.
Result<ClassPlanningStatus> get_class_planning_status(std::string_view generated_base, std::string_view class_id) {
  auto loaded = base_and_planning(generated_base);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& [base, cfg] = *loaded;
  auto it = cfg.classes.find(std::string(class_id));
  if (it == cfg.classes.end())
    return std::unexpected(models::missing_class_text(class_id, models::MissingClass::InPlanning));
  return compute_class_planning_status(it->first, it->second, cfg, base, shared::settings_school_zone());
}

Ordered to_ordered_json(const ReuseSource& r) { return json::write_fields(r, reuse_fields, json::Naming::Camel); }
Ordered to_ordered_json(const MissingSession& m) {
  return json::write_fields(
      m, [](auto& r, auto&& f) { VZ_FIELDS(f, r, date, day, slot, reuse_from); }, json::Naming::Camel);
}
Ordered to_ordered_json(const ClassPlanningStatus& s) {
  return json::write_fields(s, class_fields(page_percent), json::Naming::Camel);
}
Ordered to_ordered_json(const PlanningStatus& s) { return status_json(s, page_percent); }
// Goes through the generic JSON type, whose keys are sorted by name, so the field order of
// status_json is not kept here.
nlohmann::json to_ws_value(const PlanningStatus& s) { return json::to_generic(status_json(s, ws_percent)); }

}  // namespace vz::planning
