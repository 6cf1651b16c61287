/*
 * Works out which folders hold a class's files, and which stored series and PDF stand for one of
 * its sessions. The answers rest on the planning read from the base folder, or on a configuration
 * the caller already holds. When the planning does not load or lacks the class, the folder lookups
 * and class_session_pdf fall back on the class name, while class_session and the reused session
 * lists answer with nothing. Sessions are matched to series by the models layer, and session_of
 * turns each match into a ClassSession with folders placed under the base.
 */
#include "app/commands/shared/class_folders.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/models/class_label.hpp"
#include "core/models/class_series.hpp"
#include "core/models/generated_pdf.hpp"
#include "core/models/planning.hpp"
#include "core/models/month_files.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/levels.hpp"
#include "core/util/file_status.hpp"

namespace fs = std::filesystem;

namespace vz::shared {

namespace {
}  // namespace

namespace {
// The class of the planning of the base, by its identifier.
std::optional<models::ClassConfig> planning_class(const fs::path& base, std::string_view class_id) {
  // Any outcome other than Loaded counts as no class. The class is returned by value because the
  // configuration it comes from ends with this function.
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return std::nullopt;
  auto it = read.config.classes.find(std::string(class_id));
  if (it == read.config.classes.end()) return std::nullopt;
  return it->second;
}
}  // namespace

namespace {
// The pointer returned points into `cfg` and is valid only as long as that configuration lives and
// its classes are unchanged. A null `cfg` and an unknown class both give null.
const models::ClassConfig* class_of(const models::PlanningConfig* cfg, std::string_view class_id) {
  if (!cfg) return nullptr;
  auto it = cfg->classes.find(std::string(class_id));
  return it == cfg->classes.end() ? nullptr : &it->second;
}

// Three choices in order: the home folder the planning gives, a level folder that exists, then a
// folder named after the class. If "5e" is a level, "5e2" without a home folder gives base/5e when
// that folder exists, otherwise base/5e2. Only the level folder is tested on disk, so the path
// returned may not exist.
fs::path class_folder_of(const fs::path& base, std::string_view class_name, const models::ClassConfig* cls) {
  if (cls)
    if (auto home = models::class_home_folder(*cls)) return base / *home;
  for (std::string_view level : util::kLevels) {
    if (class_name.starts_with(level)) {
      fs::path folder = base / std::string(level);
      if (util::path_exists(folder)) return folder;
      break;  // no level is a prefix of another
    }
  }
  return base / std::string(class_name);
}
}  // namespace

std::expected<std::string, std::string> typed_class_id(const fs::path& base, std::string_view typed) {
  return models::class_id_as_typed(base, typed);
}

fs::path resolve_class_folder(const fs::path& base, std::string_view class_name) {
  auto cls = planning_class(base, class_name);
  return class_folder_of(base, class_name, cls ? &*cls : nullptr);
}

std::vector<fs::path> class_read_folders(const fs::path& base, std::string_view class_name,
                                         const models::PlanningConfig* cfg) {
  const models::ClassConfig* cls = class_of(cfg, class_name);
  // The class folder comes first and is added without a test on disk, so the list is never empty.
  // The folders after it are added only when they exist and are not already listed.
  std::vector<fs::path> out{class_folder_of(base, class_name, cls)};
  std::vector<std::string> names;
  // Without a planning entry the class name is the one other candidate. It adds a second folder
  // when class_folder_of chose the level folder and base/<class name> exists as well.
  if (cls) names = models::class_place(class_name, *cls).folders;
  else names.emplace_back(class_name);
  for (const auto& n : names) {
    if (!models::is_folder_name(n)) continue;
    fs::path folder = base / n;
    if (std::find(out.begin(), out.end(), folder) == out.end() && util::path_exists(folder)) out.push_back(folder);
  }
  return out;
}

std::vector<fs::path> class_read_folders(const fs::path& base, std::string_view class_name) {
  auto read = models::read_planning_direct(base);
  // The configuration is lent by pointer for this call only; `read` outlives it.
  return class_read_folders(base, class_name,
                            read.outcome == models::PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr);
}

// The order of the list is the order of preference. The two tests on `set_aside` exclude each
// other, so the source's place appears at most once: first when the class has a series set aside,
// last when it has none. A session that is not reused gives only the class's own folders.
std::vector<PdfPlace> session_pdf_places(const fs::path& base, std::string_view class_name, std::string_view date) {
  std::vector<PdfPlace> out;
  auto session = class_session(base, class_name, date);
  // A session whose own batch-made series is set aside for the source's takes the source's PDF
  // first: a PDF compiled from the set-aside series never stands for the session.
  if (session && session->reused && !session->set_aside.empty()) out.push_back({session->folder, session->pdf_name});
  for (auto& f : class_read_folders(base, class_name)) out.push_back({std::move(f), std::string(class_name)});
  if (session && session->reused && session->set_aside.empty()) out.push_back({session->folder, session->pdf_name});
  return out;
}

namespace {
// The caller must have ruled out SeriesFill::Missing, because `set` and `place` are dereferenced
// without a test; `rule` is followed only for a reused series.
ClassSession session_of(const fs::path& base, const models::PlanningConfig& cfg,
                        const models::SessionSeries& found) {
  ClassSession out;
  out.reused = found.fill == models::SeriesFill::Reused;
  out.folder = base / found.folder;
  out.id = found.id;
  out.ids = found.ids;
  out.set = *found.set;
  out.pdf = found.pdf;
  out.pdf_outdated = found.pdf_outdated;
  out.pdf_name = found.place->pdf_name;
  if (out.reused) {
    out.source_class = found.rule->rule.source_class;
    auto src = cfg.classes.find(out.source_class);
    // The identifier stands in for the label when the source class has left the planning or has an
    // empty label.
    out.source_label = src != cfg.classes.end() && !src->second.label.empty() ? src->second.label : out.source_class;
  }
  // The folder stays empty when nothing was set aside; joining an empty name would give the base
  // folder itself.
  if (!found.set_aside.empty()) out.set_aside_folder = base / found.set_aside_folder;
  out.set_aside = found.set_aside;
  out.extra = found.extra;
  return out;
}
}  // namespace

std::optional<ClassSession> class_session(const fs::path& base, std::string_view class_name, std::string_view date) {
  // A date that does not parse ends the lookup before the planning is read.
  auto day = models::parse_session_date(date);
  if (!day) return std::nullopt;
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return std::nullopt;
  auto it = read.config.classes.find(std::string(class_name));
  if (it == read.config.classes.end()) return std::nullopt;
  const auto series = models::class_series(read.config, class_name, it->second);
  models::MonthFiles files(base);
  auto found = models::date_series(files, series, *day);
  // Past this test a series was found, which session_of relies on.
  if (found.fill == models::SeriesFill::Missing) return std::nullopt;
  return session_of(base, read.config, found);
}

std::vector<std::string> unused_session_series(const fs::path& base, std::string_view class_name,
                                               std::string_view date) {
  std::vector<std::string> out;
  // The series set aside come first, then the extra ones. An empty list can mean that no session
  // was found or that none of its series is unused.
  if (auto session = class_session(base, class_name, date)) {
    out = session->set_aside;
    out.insert(out.end(), session->extra.begin(), session->extra.end());
  }
  return out;
}

std::optional<SessionPdf> class_session_pdf(const fs::path& base, std::string_view class_name,
                                            const models::SessionDate& day, std::string_view written) {
  auto read = models::read_planning_direct(base);
  const bool loaded = read.outcome == models::PlanningDirectRead::Outcome::Loaded;
  // When the planning did not load, the iterator is just the end of the map; `loaded` is tested
  // again below before it is used.
  auto it = loaded ? read.config.classes.find(std::string(class_name)) : read.config.classes.end();
  models::ClassSeries series;
  if (loaded && it != read.config.classes.end()) {
    series = models::class_series(read.config, class_name, it->second);
  } else {
    // Without a planning entry the series is searched under the last component of each readable
    // folder: base/5e2 gives "5e2". This is what lets a PDF be found when class_session would
    // answer nothing.
    std::vector<std::string> names;
    for (const auto& folder : class_read_folders(base, class_name)) names.push_back(folder.filename().string());
    series = models::named_class_series(class_name, std::move(names));
  }
  models::MonthFiles files(base);
  auto found = models::date_series(files, series, day, written);
  // A series without a PDF gives no answer, even if its questions are stored.
  if (!found.pdf) return std::nullopt;
  SessionPdf out{*found.pdf, std::nullopt};
  // `reused` is filled only when the series comes from another class, so its presence tells the
  // caller that the PDF is borrowed.
  if (found.fill == models::SeriesFill::Reused) out.reused = session_of(base, read.config, found);
  return out;
}

// `files` is taken by reference so that a caller listing several classes can pass the same one for
// each.
std::vector<ClassSession> reused_class_sessions(const fs::path& base, const models::PlanningConfig& cfg,
                                                std::string_view class_name, models::MonthFiles& files,
                                                std::optional<std::pair<models::SessionDate, models::SessionDate>> within) {
  std::vector<ClassSession> out;
  auto it = cfg.classes.find(std::string(class_name));
  if (it == cfg.classes.end()) return out;
  const auto series = models::class_series(cfg, class_name, it->second);
  // Without a reuse rule no session can be reused, so the dates are not walked at all.
  if (series.reuse.empty()) return out;
  auto first = models::parse_session_date(it->second.validity.start);
  auto last = models::parse_session_date(it->second.validity.end);
  // Both ends of the validity must parse; otherwise there is no range to walk and the list is
  // empty.
  if (!first || !last) return out;
  if (within) {
    // The range becomes the overlap of both periods: a validity from 1 September to 30 June and a
    // window from 15 August to 31 October leave 1 September to 31 October. Periods that do not
    // meet give last < first, hence an empty list.
    first = std::max(*first, within->first);
    last = std::min(*last, within->second);
    if (*last < *first) return out;
  }
  // Every slot, whatever the calendar now says of its day: a stored series stays listed.
  for (const auto& session : models::enumerate_class_slots(it->second, *first, *last)) {
    // A day with two slots is listed once. Only the last entry is compared, so this relies on
    // slots of the same day following one another. If the first slot gave no reused series, the
    // second is still looked up.
    if (!out.empty() && out.back().set.date == models::format_session_date(session.date)) continue;
    auto found = models::session_series(files, series, session);
    if (found.fill == models::SeriesFill::Reused) out.push_back(session_of(base, cfg, found));
  }
  return out;
}

std::vector<ClassSession> reused_class_sessions(const fs::path& base, std::string_view class_name,
                                                std::optional<std::pair<models::SessionDate, models::SessionDate>> within) {
  // A planning that does not load gives the same empty list as a class with no reused session.
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return {};
  models::MonthFiles files(base);
  return reused_class_sessions(base, read.config, class_name, files, within);
}

std::optional<fs::path> find_generated_pdf(const fs::path& folder, std::string_view date, std::string_view class_name) {
  return models::find_generated_pdf(folder, date, class_name);
}

}  // namespace vz::shared
