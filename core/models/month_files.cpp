// The month files and compiled-PDF folders of one call, each read or listed once.
#include "core/models/month_files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/models/month_file_cache.hpp"
#include "core/util/file_status.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::models {
namespace {

std::string two_digits(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string month_file_leaf(int year, unsigned month) {
  return "database_" + std::to_string(year) + "_" + two_digits(month) + ".json";
}

fs::path pdf_month_folder(const fs::path& folder, const SessionDate& date) {
  return folder / "pdf" / std::to_string(date.year) / two_digits(date.month);
}

// Whether the series is one of the place's filled series of the date (`text`: the date's DD_MM_YYYY).
bool dated_filled(const std::string& id, const QuestionSetJson& set, std::string_view text, const ClassSets& owner) {
  return id.find(text) != std::string::npos && is_filled_series(set) && owner.holds(id, set);
}

bool holds_filled_series_of(const MonthlyDatabase& db, std::string_view text, const ClassSets& owner) {
  for (const auto& [id, set] : db)
    if (dated_filled(id, set, text, owner)) return true;
  return false;
}

}  // namespace

bool is_filled_series(const QuestionSetJson& set) {
  for (const auto& [key, q] : set.questions)
    if (!util::is_blank(q.enonce)) return true;
  return false;
}

std::optional<fs::path> level_folder(const fs::path& base, std::string_view level) {
  if (!is_folder_name(level)) return std::nullopt;
  return base / std::string(level);
}

std::optional<MonthlyDatabase> read_level_month(const fs::path& base, std::string_view level, int year,
                                                unsigned month) {
  auto folder = level_folder(base, level);
  if (!folder) return std::nullopt;
  auto db = month_file_records(*folder / "database" / month_file_leaf(year, month));
  if (!db) return std::nullopt;
  return *db;
}

MonthFiles::MonthFiles(fs::path base) : base_(std::move(base)) {}

const MonthlyDatabase* MonthFiles::file(const fs::path& path) {
  auto it = files_.find(path.native());
  if (it == files_.end()) it = files_.emplace(path.native(), month_file_records(path)).first;
  return it->second.get();
}

const MonthlyDatabase* MonthFiles::month(std::string_view level, int year, unsigned month) {
  auto folder = level_folder(base_, level);
  if (!folder) return nullptr;
  return file(*folder / "database" / month_file_leaf(year, month));
}

void MonthFiles::read_ahead(std::string_view level, const SessionDate& first, const SessionDate& last) {
  auto folder = level_folder(base_, level);
  if (!folder) return;
  std::vector<fs::path> paths;
  for (const auto& [y, m] : months_between(first, last)) {
    fs::path p = *folder / "database" / month_file_leaf(y, m);
    if (!files_.contains(p.native())) paths.push_back(std::move(p));
  }
  auto records = month_files_records(paths);
  for (std::size_t k = 0; k < paths.size(); ++k) files_.emplace(paths[k].native(), std::move(records[k]));
}

bool MonthFiles::is_session_generated(std::string_view level, const SessionDate& date, const ClassSets& owner) {
  const MonthlyDatabase* db = month(level, date.year, date.month);
  return db && holds_filled_series_of(*db, format_session_date(date), owner);
}

SetRefs MonthFiles::class_month_set_refs(std::string_view level, const SessionDate& first, const SessionDate& last,
                                         const ClassSets& owner) {
  SetRefs out;
  auto folder = level_folder(base_, level);
  if (!folder || !util::path_exists(*folder / "database")) return out;
  read_ahead(level, first, last);
  for (const auto& [y, m] : months_between(first, last)) {
    const MonthlyDatabase* db = month(level, y, m);
    if (!db) continue;
    for (const auto& [id, set] : *db)
      if (owner.holds(id, set)) out.insert_or_assign(id, &set);
  }
  return out;
}

MonthlyDatabase MonthFiles::class_month_sets(std::string_view level, const SessionDate& first, const SessionDate& last,
                                             const ClassSets& owner) {
  MonthlyDatabase out;
  for (const auto& [id, set] : class_month_set_refs(level, first, last, owner)) out.emplace(id, *set);
  return out;
}

const std::optional<GeneratedPdfs>& MonthFiles::pdf_folder(const fs::path& folder, const SessionDate& date) {
  const fs::path pdfs = pdf_month_folder(folder, date);
  auto it = pdf_folders_.find(pdfs.native());
  if (it == pdf_folders_.end()) it = pdf_folders_.emplace(pdfs.native(), list_generated_pdfs(pdfs)).first;
  return it->second;
}

bool MonthFiles::is_session_compiled(std::string_view level, std::string_view first_name, std::string_view second_name,
                                     const SessionDate& date) {
  return session_pdf(level, first_name, second_name, date).has_value();
}

std::optional<fs::path> MonthFiles::session_pdf(std::string_view level, std::string_view first_name,
                                                std::string_view second_name, const SessionDate& date) {
  auto folder = level_folder(base_, level);
  if (!folder) return std::nullopt;
  const auto& listed = pdf_folder(*folder, date);
  if (!listed) return std::nullopt;
  const std::string text = format_session_date(date);
  if (auto found = find_generated_pdf(*listed, text, first_name)) return found;
  if (second_name.empty() || second_name == first_name) return std::nullopt;
  return find_generated_pdf(*listed, text, second_name);
}

void MonthFiles::read_ahead(const SeriesPlace& place, const SessionDate& first, const SessionDate& last) {
  for (const auto& folder : place.folders) read_ahead(folder, first, last);
}

bool MonthFiles::is_session_generated(const SeriesPlace& place, const SessionDate& date) {
  for (const auto& folder : place.folders)
    if (is_session_generated(folder, date, place.owner)) return true;
  return false;
}

namespace {
bool digits(std::string_view s, std::size_t at, std::size_t n) {
  for (std::size_t k = at; k < at + n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}
// Whether the 10 characters at `at` have the form DD_MM_YYYY.
bool date_form_at(std::string_view s, std::size_t at) {
  return at + 10 <= s.size() && digits(s, at, 2) && s[at + 2] == '_' && digits(s, at + 3, 2) && s[at + 5] == '_' &&
         digits(s, at + 6, 4);
}
}  // namespace

const std::map<std::string, MonthFiles::DatedEntries, std::less<>>& MonthFiles::dates_of(const MonthlyDatabase& db) {
  auto it = dates_.find(&db);
  if (it != dates_.end()) return it->second;
  std::map<std::string, DatedEntries, std::less<>> index;
  for (const auto& entry : db) {
    const std::string_view id = entry.first;
    // Every DD_MM_YYYY the identifier holds: asking for a date text is then asking whether the
    // identifier contains it.
    std::string_view last;
    for (std::size_t at = 0; at + 10 <= id.size(); ++at)
      if (date_form_at(id, at)) {
        const std::string_view text = id.substr(at, 10);
        if (text == last) continue;
        auto& list = index[std::string(text)];
        if (list.empty() || list.back() != &entry) list.push_back(&entry);
        last = text;
      }
  }
  return dates_.emplace(&db, std::move(index)).first->second;
}

std::optional<MonthFiles::DatedSeries> MonthFiles::dated_series(const SeriesPlace& place, const SessionDate& date) {
  const std::string text = format_session_date(date);
  for (const auto& folder : place.folders) {
    const MonthlyDatabase* db = month(folder, date.year, date.month);
    if (!db) continue;
    const auto& index = dates_of(*db);
    auto found = index.find(text);
    if (found == index.end()) continue;
    DatedSeries out{folder, {}};
    for (const auto* entry : found->second)
      if (dated_filled(entry->first, entry->second, text, place.owner)) out.sets.emplace(entry->first, &entry->second);
    if (!out.sets.empty()) return out;
  }
  return std::nullopt;
}

std::optional<fs::path> MonthFiles::session_pdf(const SeriesPlace& place, const SessionDate& date,
                                                std::string_view written) {
  const std::string text = format_session_date(date);
  // Its PDF name first, then every other name of the class (PDFs compiled before it had a subfolder
  // carry its identifier), then its level.
  std::vector<std::string_view> names{place.pdf_name};
  auto add = [&](std::string_view n) {
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (const auto& n : place.owner.names()) add(n);
  add(place.level);
  std::vector<std::string_view> dates;
  if (!written.empty() && written != text) dates.push_back(written);
  dates.push_back(text);
  for (const auto& folder_name : place.folders) {
    auto folder = level_folder(base_, folder_name);
    if (!folder) continue;
    const auto& listed = pdf_folder(*folder, date);
    if (!listed) continue;
    for (auto d : dates)
      for (auto name : names)
        if (auto found = find_generated_pdf(*listed, d, name)) return found;
  }
  return std::nullopt;
}

SetRefs MonthFiles::place_set_refs(const SeriesPlace& place, const SessionDate& first, const SessionDate& last) {
  SetRefs out;
  std::vector<SetRefs> of_folder;  // held while `copies` looks at their identifiers
  of_folder.reserve(place.folders.size());
  FirstCopies copies;
  for (const auto& folder : place.folders) {
    copies.next_folder();
    for (const auto& [id, set] : of_folder.emplace_back(class_month_set_refs(folder, first, last, place.owner)))
      if (copies.keep(id)) out.emplace(id, set);
  }
  return out;
}

bool is_session_generated(const fs::path& base, std::string_view level, const SessionDate& date,
                          const ClassSets& owner) {
  auto db = read_level_month(base, level, date.year, date.month);
  return db && holds_filled_series_of(*db, format_session_date(date), owner);
}

bool is_session_compiled(const fs::path& base, std::string_view level, std::string_view first_name,
                         std::string_view second_name, const SessionDate& date) {
  auto folder = level_folder(base, level);
  if (!folder) return false;
  const fs::path pdfs = pdf_month_folder(*folder, date);
  const std::string text = format_session_date(date);
  if (find_generated_pdf(pdfs, text, first_name)) return true;
  if (!second_name.empty() && second_name != first_name && find_generated_pdf(pdfs, text, second_name)) return true;
  return false;
}

}  // namespace vz::models
