#include "app/commands/shared/class_folders.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <system_error>

#include "app/commands/shared/internal.hpp"
#include "core/models/class_series.hpp"
#include "core/models/planning.hpp"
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
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return std::nullopt;
  auto it = read.config.classes.find(std::string(class_id));
  if (it == read.config.classes.end()) return std::nullopt;
  return it->second;
}
}  // namespace

fs::path resolve_class_folder(const fs::path& base, std::string_view class_name) {
  if (auto cls = planning_class(base, class_name))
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

std::vector<fs::path> class_read_folders(const fs::path& base, std::string_view class_name) {
  std::vector<fs::path> out{resolve_class_folder(base, class_name)};
  std::vector<std::string> names;
  if (auto cls = planning_class(base, class_name)) names = models::class_place(class_name, *cls).folders;
  else names.emplace_back(class_name);
  for (const auto& n : names) {
    if (!models::is_folder_name(n)) continue;
    fs::path folder = base / n;
    if (std::find(out.begin(), out.end(), folder) == out.end() && util::path_exists(folder)) out.push_back(folder);
  }
  return out;
}

std::vector<PdfPlace> session_pdf_places(const fs::path& base, std::string_view class_name, std::string_view date) {
  std::vector<PdfPlace> out;
  for (auto& f : class_read_folders(base, class_name)) out.push_back({std::move(f), std::string(class_name)});
  if (auto session = class_session(base, class_name, date); session && session->reused)
    out.push_back({session->folder, session->pdf_name});
  return out;
}

namespace {
ClassSession session_of(const fs::path& base, const models::PlanningConfig& cfg,
                        const models::MonthFiles::SessionSeries& found) {
  ClassSession out;
  out.reused = found.fill == models::MonthFiles::Fill::Reused;
  out.folder = base / found.folder;
  out.id = found.id;
  out.ids = found.ids;
  out.set = *found.set;
  out.pdf = found.pdf;
  out.pdf_name = found.place->pdf_name;
  if (out.reused) {
    out.source_class = found.rule->rule.source_class;
    auto src = cfg.classes.find(out.source_class);
    out.source_label = src != cfg.classes.end() && !src->second.label.empty() ? src->second.label : out.source_class;
  }
  return out;
}
}  // namespace

std::optional<ClassSession> class_session(const fs::path& base, std::string_view class_name, std::string_view date) {
  auto day = models::parse_session_date(date);
  if (!day) return std::nullopt;
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return std::nullopt;
  auto it = read.config.classes.find(std::string(class_name));
  if (it == read.config.classes.end()) return std::nullopt;
  const auto series = models::class_series(read.config, class_name, it->second);
  models::MonthFiles files(base);
  auto found = files.session_series(series, *day);
  if (found.fill == models::MonthFiles::Fill::Missing) return std::nullopt;
  return session_of(base, read.config, found);
}

std::vector<ClassSession> reused_class_sessions(const fs::path& base, std::string_view class_name,
                                                std::optional<std::pair<models::SessionDate, models::SessionDate>> within) {
  std::vector<ClassSession> out;
  auto read = models::read_planning_direct(base);
  if (read.outcome != models::PlanningDirectRead::Outcome::Loaded) return out;
  auto it = read.config.classes.find(std::string(class_name));
  if (it == read.config.classes.end()) return out;
  const auto series = models::class_series(read.config, class_name, it->second);
  if (series.reuse.empty()) return out;
  auto first = models::parse_session_date(it->second.validity.start);
  auto last = models::parse_session_date(it->second.validity.end);
  if (!first || !last) return out;
  if (within) {
    first = std::max(*first, within->first);
    last = std::min(*last, within->second);
    if (*last < *first) return out;
  }
  models::MonthFiles files(base);
  // Every slot, whatever the calendar now says of its day: a stored series stays listed.
  for (const auto& session : models::enumerate_class_slots(it->second, *first, *last)) {
    if (!series.rule_for(session.day, session.slot)) continue;
    if (!out.empty() && out.back().set.date == models::format_session_date(session.date)) continue;
    auto found = files.session_series(series, session.date);
    if (found.fill == models::MonthFiles::Fill::Reused) out.push_back(session_of(base, read.config, found));
  }
  return out;
}

namespace {

// The order of the candidates, so the answer does not hang on the folder's listing order: the
// dated names first ("ZR_" before "ZR2_", "ZR3_", ... "ZR10_", then any other prefix by name),
// then the exact name, then its variants by name.
struct PdfRank {
  int group = 0;            // 0 dated, 1 exact, 2 variant
  std::uint64_t number = 0; // the series number of a dated name ("ZR_" is 1)
  std::string name;
  auto operator<=>(const PdfRank&) const = default;
};

std::optional<PdfRank> rank_pdf(const std::string& name, std::string_view date, std::string_view class_name) {
  const std::string suffix = "_" + std::string(date) + "_" + std::string(class_name) + ".pdf";
  const std::string exact = "ZR_" + std::string(class_name) + "_" + std::string(date) + ".pdf";
  // A variant of the exact name (ZR_<class>_<date>_v2.pdf, ...). The class sits between "ZR_" and
  // the date, so a file of another class sharing the level folder cannot be taken.
  const std::string variant_prefix = "ZR_" + std::string(class_name) + "_" + std::string(date);
  if (name.size() > suffix.size() && name.ends_with(suffix)) {
    std::string_view prefix(name.data(), name.size() - suffix.size());
    std::uint64_t number = std::numeric_limits<std::uint64_t>::max();
    if (prefix == "ZR") {
      number = 1;
    } else if (prefix.size() > 2 && prefix.starts_with("ZR")) {
      std::uint64_t n = 0;
      auto digits = prefix.substr(2);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec == std::errc() && end == digits.data() + digits.size() && digits.front() != '0') number = n;
    }
    return PdfRank{0, number, name};
  }
  if (name == exact) return PdfRank{1, 0, name};
  if (name.starts_with(variant_prefix) && name.ends_with(".pdf")) return PdfRank{2, 0, name};
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_generated_pdf(const fs::path& folder, std::string_view date, std::string_view class_name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  std::optional<std::pair<PdfRank, fs::path>> best;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto rank = rank_pdf(detail::path_text(it->path().filename()), date, class_name);
    if (rank && (!best || *rank < best->first)) best.emplace(std::move(*rank), it->path());
  }
  if (!best) return std::nullopt;
  return best->second;
}

}  // namespace vz::shared
