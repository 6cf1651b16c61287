// Database scans of the planning: pending sessions, templates by date, template files and themes,
// the compiled dates of a period.
#include "core/models/planning_scans.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/models/generated_pdf.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/models/class_texts.hpp"
#include "core/util/civil_date.hpp"

namespace fs = std::filesystem;

namespace vz::models {
namespace {

// Both affix tests together guarantee at least 14 characters, since the prefix ends in "_" and the
// suffix starts with ".", so they cannot overlap. month_file_within strips both unchecked and
// relies on this test having passed first.
bool month_file_name(const std::string& name) {
  return util::is_valid_utf8(name) && name.starts_with("database_") && name.ends_with(".json");
}

// Whether the month file `name` ("database_<year>_<month>.json") may hold series dated between
// `first` and `last`: a name that does not read as a year and a month may hold any.
bool month_file_within(const std::string& name, const SessionDate& first, const SessionDate& last) {
  // Precondition: month_file_name accepted `name`, because remove_prefix and remove_suffix do no
  // bounds check. "database_2024_9.json" leaves "2024_9".
  std::string_view label(name);
  label.remove_prefix(std::string_view("database_").size());
  label.remove_suffix(std::string_view(".json").size());
  const auto sep = label.find('_');
  if (sep == std::string_view::npos) return true;
  int year = 0;
  unsigned month = 0;
  const auto y = label.substr(0, sep), m = label.substr(sep + 1);
  // Each number must use up its whole part, which is why the end pointers are compared too:
  // "2024_09" reads as 2024 and 9, while "2024_09_old" stops before "_old" and the file is kept as
  // a possible match.
  auto ry = std::from_chars(y.data(), y.data() + y.size(), year);
  auto rm = std::from_chars(m.data(), m.data() + m.size(), month);
  if (ry.ec != std::errc() || ry.ptr != y.data() + y.size() || rm.ec != std::errc() || rm.ptr != m.data() + m.size() ||
      month < 1 || month > 12)
    return true;
  // Months become one running count, so a range across a new year compares correctly: December
  // 2024 is 24300 and January 2025 is 24301. Days are ignored, and both end months are included;
  // dates are filtered later, series by series.
  const long long at = year * 12LL + month, from = first.year * 12LL + first.month, to = last.year * 12LL + last.month;
  return at >= from && at <= to;
}

// Whether `inner` (canonical) lies inside `root` (canonical).
bool inside(const fs::path& root, const fs::path& inner) {
  // Compares whole path components, not text, so "/a/templates2" is not inside "/a/templates". The
  // root itself counts as inside. Both paths must be canonical, as a ".." or a link would not be
  // resolved here.
  auto r = root.begin(), i = inner.begin();
  for (; r != root.end(); ++r, ++i)
    if (i == inner.end() || *r != *i) return false;
  return true;
}

// Judges the canonical form, with links resolved, but hands back the candidate as it was given. A
// path that does not exist cannot be made canonical and gives nullopt, as does a link that leads
// out of `root`.
std::optional<fs::path> contained(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  fs::path c = fs::canonical(candidate, ec);
  if (ec || !inside(root, c)) return std::nullopt;
  return candidate;
}

// Depth-first search for an exact file name, returning the first match in the directory's own
// order, which is not sorted. A folder that cannot be opened yields nullopt for its branch only,
// and the caller's loop goes on. Folders more than 64 levels down are not entered.
std::optional<fs::path> search(const fs::path& folder, std::string_view name, int depth) {
  if (depth > 64) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code e2;
    // status() follows links, so the link test is needed separately: a linked file may match, but
    // a linked folder is not entered, which keeps a link to a parent folder from causing a loop.
    const bool is_link = entry.is_symlink(e2);
    auto st = entry.status(e2);
    if (e2) continue;
    if (fs::is_regular_file(st)) {
      if (entry.path().filename().string() == name) return entry.path();
    } else if (fs::is_directory(st) && !is_link) {
      if (auto found = search(entry.path(), name, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

MonthlyDatabase read_class_month_sets(const fs::path& base, std::string_view level, const SessionDate& first,
                                      const SessionDate& last, const ClassSets& owner) {
  MonthFiles files(base);
  return files.class_month_sets(level, first, last, owner);
}

namespace {
// The first three distinct non-blank themes of the series of that date, in identifier order.
template <class Sets, class SetOf>
std::vector<std::string> themes_of_date(const Sets& sets, std::string_view date_text, SetOf set_of) {
  // `set_of` turns the mapped value into a set reference, letting one body serve both maps of sets
  // and maps of pointers to sets.
  std::vector<std::string> out;
  for (const auto& entry : sets) {
    const QuestionSetJson& set = set_of(entry.second);
    // A series belongs to the date when its identifier contains the date text anywhere or its own
    // date equals it. An empty text is found in every identifier and so selects all series.
    if (entry.first.find(date_text) == std::string::npos && set.date != date_text) continue;
    for (const auto& [key, q] : set.questions) {
      if (util::is_blank(q.theme)) continue;
      if (std::find(out.begin(), out.end(), q.theme) != out.end()) continue;
      out.push_back(q.theme);
      if (out.size() == 3) return out;
    }
  }
  return out;
}
}  // namespace

std::vector<std::string> session_themes(const MonthlyDatabase& sets, std::string_view date_text) {
  return themes_of_date(sets, date_text, [](const QuestionSetJson& s) -> const QuestionSetJson& { return s; });
}

// The mapped pointers are dereferenced without a check: they must be non-null and their sets must
// outlive the call.
std::vector<std::string> session_themes(const SetRefs& sets, std::string_view date_text) {
  return themes_of_date(sets, date_text, [](const QuestionSetJson* s) -> const QuestionSetJson& { return *s; });
}

std::vector<std::pair<SessionDate, std::uint32_t>> pending_class_sessions(const ClassConfig& cls, const fs::path& base,
                                                                          const SessionDate& first,
                                                                          const SessionDate& last,
                                                                          const ClassSets& owner) {
  std::vector<std::pair<SessionDate, std::uint32_t>> out;
  MonthFiles files(base);
  for (const auto& [date, n] : number_sessions_by_date(enumerate_class_sessions(cls, first, last))) {
    // Sessions sharing a date are told apart by the ordinal `n`, which goes into the stem that a
    // series identifier must start with.
    const std::string prefix = session_file_stem(format_session_date(date), std::nullopt, n);
    bool done = false;
    // A null month leaves the session pending. Otherwise one series is enough to settle it,
    // provided that it matches the stem, is filled and is held by `owner`.
    if (const MonthlyDatabase* db = files.month(cls.level, date.year, date.month)) {
      for (const auto& [id, set] : *db)
        if (id.starts_with(prefix) && is_filled_series(set) && owner.holds(id, set)) {
          done = true;
          break;
        }
    }
    if (!done) out.emplace_back(date, n);
  }
  return out;
}

std::vector<std::pair<SessionDate, std::uint32_t>> pending_class_sessions(const ClassSeries& series,
                                                                          const fs::path& base,
                                                                          const SessionDate& first,
                                                                          const SessionDate& last) {
  std::vector<std::pair<SessionDate, std::uint32_t>> out;
  MonthFiles files(base);
  // Only Missing is reported, so a session filled through a reuse rule is not pending in this
  // form.
  for (const auto& f : class_session_fills(files, series, first, last))
    if (f.fill == SeriesFill::Missing) out.emplace_back(f.date, f.ordinal);
  return out;
}

namespace {
// The templates of the series dated from first to last, gathered by date, dates ascending.
class TemplatesByDate {
 public:
  // Bounds are held as day counts, and both end dates are included.
  TemplatesByDate(const SessionDate& first, const SessionDate& last)
      : from_(util::days_from_civil(first)), to_(util::days_from_civil(last)) {}
  // Series with an unreadable date, a date out of range or no template prompt are dropped before
  // the map is touched, so a gathered date always has at least one template.
  void add(const QuestionSetJson& set) {
    auto d = parse_session_date(set.date);
    if (!d) return;
    const long long z = util::days_from_civil(*d);
    if (z < from_ || z > to_) return;
    auto ids = prompt_template_ids(set);
    if (ids.empty()) return;
    // try_emplace creates the day's entry once and later series append to it. Repeats are kept:
    // series with a, b and then a on one date give a, b, a.
    auto& slot = by_day_.try_emplace(z, *d, std::vector<std::string>{}).first->second;
    slot.second.insert(slot.second.end(), ids.begin(), ids.end());
  }
  // Moves the entries out, so it is callable only on an rvalue and belongs after the last add().
  // Ascending dates come from the map's day-count key.
  std::vector<std::pair<SessionDate, std::vector<std::string>>> take() && {
    std::vector<std::pair<SessionDate, std::vector<std::string>>> out;
    for (auto& [z, entry] : by_day_) out.push_back(std::move(entry));
    return out;
  }

 private:
  long long from_, to_;
  std::map<long long, std::pair<SessionDate, std::vector<std::string>>> by_day_;
};
}  // namespace

std::vector<std::pair<SessionDate, std::vector<std::string>>> scan_class_database(const fs::path& base,
                                                                                  const ClassSeries& series,
                                                                                  const SessionDate& first,
                                                                                  const SessionDate& last) {
  // `files` is declared ahead of the loop and outlives it, as the series are reached through
  // pointers obtained from it.
  MonthFiles files(base);
  TemplatesByDate by_date(first, last);
  for (const auto& [id, set] : class_set_refs(files, series, first, last)) by_date.add(*set);
  return std::move(by_date).take();
}

std::vector<std::string> prompt_template_ids(const QuestionSetJson& set) {
  std::vector<std::string> out;
  // The 9 is the length of "template:", so "template:algebra/ex1.md" gives "algebra/ex1.md".
  // Prompts without that prefix are skipped.
  for (const auto& [key, q] : set.questions)
    if (q.prompt.starts_with("template:")) out.push_back(q.prompt.substr(9));
  return out;
}

std::vector<std::pair<SessionDate, std::vector<std::string>>> scan_class_database(const fs::path& base,
                                                                                  std::string_view level,
                                                                                  const SessionDate& first,
                                                                                  const SessionDate& last,
                                                                                  const ClassSets& owner) {
  auto folder = level_folder(base, level);
  if (!folder) return {};
  std::error_code ec;
  fs::directory_iterator it(*folder / "database", ec), end;
  if (ec) return {};
  TemplatesByDate by_date(first, last);
  // An iteration error ends the scan but keeps what was gathered so far. File names only narrow
  // the reading; by_date still checks each series' own date, so a file with an unreadable name
  // adds nothing out of range.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Only the months of the view: a workspace of many school years is not read whole.
    if (!month_file_name(name) || !month_file_within(name, first, last)) continue;
    auto db = month_file_records(it->path());
    if (!db) continue;
    for (const auto& [id, set] : *db)
      if (owner.holds(id, set)) by_date.add(set);
  }
  return std::move(by_date).take();
}

std::optional<fs::path> find_file_recursive(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return search(folder, name, 0);
}

// Tries the identifier as an absolute path, then relative to the templates folder, then by its
// file name alone anywhere below that folder. Whatever is returned has passed contained().
std::optional<fs::path> resolve_template_path(std::string_view id, const std::optional<fs::path>& templates) {
  if (!templates) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(*templates, ec);
  if (ec) return std::nullopt;
  const fs::path text{std::string(id)};
  if (text.is_absolute()) {
    if (util::path_exists(text)) return contained(root, text);
    return std::nullopt;
  }
  // An empty identifier would join to the templates folder itself, which exists, hence the first
  // test. An existing path that leads outside ends here, without falling back to the name search.
  if (!id.empty() && util::path_exists(*templates / text)) {
    if (auto inner = contained(root, *templates / text)) return inner;
    return std::nullopt;
  }
  // Fallback for a moved template: "old/ex1.md" is looked for as "ex1.md" at any depth. An
  // identifier ending in a separator has an empty last part and is refused.
  const std::string last = text.filename().string();
  if (last.empty() || last == "." || last == ".." || !util::is_valid_utf8(last)) return std::nullopt;
  auto found = find_file_recursive(*templates, last);
  if (!found) return std::nullopt;
  // Checked again because the search accepts linked files, whose target may lie outside the root.
  return contained(root, *found);
}

std::map<std::string, std::string> template_themes(const std::vector<std::string>& ids,
                                                   const std::optional<fs::path>& templates) {
  std::map<std::string, std::string> out;
  for (const auto& id : ids) {
    auto file = resolve_template_path(id, templates);
    // Without a templates folder, an absolute identifier of an existing file names its theme: only
    // the name of its folder is used, nothing is read.
    if (!file && !templates) {
      const fs::path text{id};
      std::error_code ec;
      if (text.is_absolute() && fs::is_regular_file(text, ec)) file = text;
    }
    if (!file || !file->has_parent_path()) continue;
    // The theme is the lowercased name of the folder directly holding the file: "Algebra/ex1.md"
    // gives "algebra". Identifiers without a usable folder get no entry in the result, so callers
    // must expect absent keys.
    const std::string folder = file->parent_path().filename().string();
    if (folder.empty() || !util::is_valid_utf8(folder)) continue;
    out[id] = unicode_lower(folder);
  }
  return out;
}

// `index` counts from zero and the message from one: index 2 with 2 periods reads "Période 3
// introuvable (max: 2)".
std::string period_not_found_text(std::uint64_t index, std::size_t count) {
  // index + 1 written without wrapping at the top of the range.
  std::string n = index == UINT64_MAX ? "18446744073709551616" : std::to_string(index + 1);
  return "Période " + n + " introuvable (max: " + std::to_string(count) + ")";
}

std::expected<ClassPeriod, std::string> select_class_period(const PlanningConfig& cfg, std::string_view class_id,
                                                            const ClassConfig& cls, std::uint64_t period_index) {
  auto id = resolve_progression_id(class_id, cls, cfg);
  if (!id) return std::unexpected(id.error());
  if (!cfg.progressions) return std::unexpected(std::string("Aucune configuration de progression"));
  auto it = cfg.progressions->find(*id);
  if (it == cfg.progressions->end()) return std::unexpected("Progression " + *id + " introuvable");
  const auto& periods = it->second.periods;
  // Compared in 64 bits before the cast to size_t below, so a huge index cannot be narrowed into a
  // valid one.
  if (period_index >= periods.size()) return std::unexpected(period_not_found_text(period_index, periods.size()));
  const ProgressionPeriod& p = periods[static_cast<std::size_t>(period_index)];
  auto start = parse_session_date_or_err(p.start);
  if (!start) return std::unexpected(start.error());
  auto end = parse_session_date_or_err(p.end);
  if (!end) return std::unexpected(end.error());
  return ClassPeriod{*id, p, *start, *end};
}

std::string class_pdf_name(std::string_view class_id, const ClassConfig& cls) {
  if (cls.subfolder && !cls.subfolder->empty()) return *cls.subfolder;
  return std::string(class_id);
}

std::expected<PeriodSessionDates, std::string> period_session_dates(const fs::path& base, std::string_view class_id,
                                                                    std::uint64_t period_index) {
  auto cfg = load_planning_file(planning_path(base));
  if (!cfg) return std::unexpected(cfg.error());
  auto it = cfg->classes.find(std::string(class_id));
  if (it == cfg->classes.end()) return std::unexpected(missing_class_text(class_id, MissingClass::Short));
  // Refers into `cfg`, which must stay alive and unchanged for the rest of the function.
  const ClassConfig& cls = it->second;
  auto period = select_class_period(*cfg, class_id, cls, period_index);
  if (!period) return std::unexpected(period.error());
  PeriodSessionDates out;
  // A session is the class's when its own series fills it, or its reuse rule's source does: its PDF
  // is then looked for among that place's folders and names.
  const ClassSeries series = class_series(*cfg, class_id, cls);
  MonthFiles files(base);
  auto sessions = enumerate_class_sessions(cls, period->start, period->end);
  // Three cases count as compiled. With no series, any PDF found is enough. With a series, its own
  // compiled state decides. A reused session whose PDF is not outdated may also count through a
  // compiled PDF of the class's own series on that date.
  for (const auto& s : sessions) {
    // The PDF of what fills it; an own PDF of the date counts too (its series since removed).
    const auto found = session_series(files, series, s);
    // A PDF built before its series was written again is not compiled.
    const bool compiled = found.fill == SeriesFill::Missing
                              ? found.pdf.has_value()
                              : found.compiled() || (found.fill == SeriesFill::Reused && !found.pdf_outdated &&
                                                     files.is_session_compiled(series.own, s.date));
    if (compiled) out.compiled_dates.push_back(format_session_date(s.date));
  }
  // Counts sessions, not distinct dates; likewise the list above gains one entry per compiled
  // session, so a date with two sessions can appear twice.
  out.total_sessions = static_cast<std::uint32_t>(sessions.size());
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  for (char32_t c : util::decode_utf8(text)) {
    // Maps one code point to one code point, for Latin, Greek and Cyrillic ranges; others pass
    // unchanged. É (U+00C9) plus 32 gives é (U+00E9), and Ё (U+0401) plus 80 gives ё (U+0451). In
    // Latin Extended-A the capital sits just before its small letter, on even or odd values
    // depending on the block, hence the parity tests. U+00D7 is the multiplication sign, and
    // U+03A2 is unassigned.
    if (c >= U'A' && c <= U'Z') c += 32;
    else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
    else if (c >= 0x100 && c <= 0x137 && c % 2 == 0) c += 1;
    else if (c >= 0x139 && c <= 0x148 && c % 2 == 1) c += 1;
    else if (c >= 0x14A && c <= 0x177 && c % 2 == 0) c += 1;
    else if (c == 0x178) c = 0xFF;
    else if ((c == 0x179 || c == 0x17B || c == 0x17D)) c += 1;
    else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c += 32;
    else if (c >= 0x410 && c <= 0x42F) c += 32;
    else if (c >= 0x400 && c <= 0x40F) c += 80;
    util::append_utf8(out, c);
  }
  return out;
}

}  // namespace vz::models
