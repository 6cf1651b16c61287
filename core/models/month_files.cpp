// The month files and compiled-PDF folders of one call, each read or listed once.
#include "core/models/month_files.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "core/models/month_file_cache.hpp"
#include "core/util/file_status.hpp"
#include "core/util/utf8.hpp"

namespace fs = std::filesystem;

namespace vz::models {
namespace {

// Pads a single digit with a zero: 3 gives "03" and 12 gives "12". File names and PDF folder names
// are both built with it, so a change here alters where both are looked for.
std::string two_digits(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Year 2024 and month 3 give "database_2024_03.json"; the year is written without padding.
std::string month_file_leaf(int year, unsigned month) {
  return "database_" + std::to_string(year) + "_" + two_digits(month) + ".json";
}

// For March 2024 this is folder/pdf/2024/03. The day plays no part, so all the dates of one month
// share one folder and, in MonthFiles, one listing.
fs::path pdf_month_folder(const fs::path& folder, const SessionDate& date) {
  return folder / "pdf" / std::to_string(date.year) / two_digits(date.month);
}

// Whether the series is one of the place's filled series of the date (`text`: the date's DD_MM_YYYY).
bool dated_filled(const std::string& id, const QuestionSetJson& set, std::string_view text, const ClassSets& owner) {
  // The date text may stand anywhere in the identifier. The text search comes first, so series of
  // other dates are dropped before their contents or owner are looked at.
  return id.find(text) != std::string::npos && is_filled_series(set) && owner.holds(id, set);
}

bool holds_filled_series_of(const MonthlyDatabase& db, std::string_view text, const ClassSets& owner) {
  for (const auto& [id, set] : db)
    if (dated_filled(id, set, text, owner)) return true;
  return false;
}

}  // namespace

// The name is checked before it is joined, because std::filesystem drops the left side when the
// right side is an absolute path.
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

// A null result is stored like any other, so a file that could not be read is not tried again by
// this object. The shared pointer held in files_ keeps the records alive for the raw pointers
// handed out here and in folders_.
const IndexedMonth* MonthFiles::indexed_file(const fs::path& path) {
  auto it = files_.find(path.native());
  if (it == files_.end()) it = files_.emplace(path.native(), indexed_month_file(path)).first;
  return it->second.get();
}

const MonthlyDatabase* MonthFiles::file(const fs::path& path) {
  const IndexedMonth* m = indexed_file(path);
  return m ? &m->records() : nullptr;
}

// Leaves an entry in folders_ for the name whatever the outcome, which indexed() relies on. An
// entry without a path records that the name was refused or that the folder is missing, so the
// disk is asked once. The returned pointer stays good as entries are added, since std::map does
// not move its nodes.
const fs::path* MonthFiles::database_folder(std::string_view name) {
  auto it = folders_.find(name);
  if (it == folders_.end()) {
    Folder f;
    if (auto folder = level_folder(base_, name); folder && util::is_folder(*folder / "database"))
      f.database = *folder / "database";
    it = folders_.emplace(std::string(name), std::move(f)).first;
  }
  return it->second.database ? &*it->second.database : nullptr;
}

const IndexedMonth* MonthFiles::indexed(std::string_view folder, int year, unsigned month) {
  const fs::path* database = database_folder(folder);
  if (!database) return nullptr;
  // No check against end(): database_folder() has just found or made this entry.
  auto& months = folders_.find(folder)->second.months;
  // Consecutive months get consecutive keys: December 2024 gives 2024 * 12 + 12 = 24300 and
  // January 2025 gives 24301, so months 1 to 12 of different years never collide.
  const int key = year * 12 + static_cast<int>(month);
  // A stored null is a hit too: the month was already looked for and has no usable file.
  if (auto it = months.find(key); it != months.end()) return it->second;
  const IndexedMonth* m = indexed_file(*database / month_file_leaf(year, month));
  months.emplace(key, m);
  return m;
}

const MonthlyDatabase* MonthFiles::month(std::string_view level, int year, unsigned month) {
  const IndexedMonth* m = indexed(level, year, month);
  return m ? &m->records() : nullptr;
}

void MonthFiles::read_ahead(std::string_view level, const SessionDate& first, const SessionDate& last) {
  read_ahead({Period{std::string(level), first, last}});
}

// Works in two steps: gather the paths not yet in files_, then load them in one batch. Folders
// without a database are passed over.
void MonthFiles::read_ahead(const std::vector<Period>& periods) {
  std::vector<fs::path> paths;
  std::set<std::string> listed;
  for (const auto& period : periods) {
    const fs::path* database = database_folder(period.folder);
    if (!database) continue;
    for (const auto& [y, m] : months_between(period.first, period.last)) {
      fs::path p = *database / month_file_leaf(y, m);
      // files_ is filled only after this loop, so it cannot reveal a path asked for twice in the
      // same batch. `listed` does: periods September to December and November to January of one
      // folder add November and December once.
      if (!files_.contains(p.native()) && listed.insert(p.native()).second) paths.push_back(std::move(p));
    }
  }
  auto records = indexed_month_files(paths);
  // Results are paired with paths by position, so records[k] must belong to paths[k]. Nulls are
  // stored as well, which spares indexed_file() a second try.
  for (std::size_t k = 0; k < paths.size(); ++k) files_.emplace(paths[k].native(), std::move(records[k]));
}

// Takes the date's series from the month's index instead of scanning every identifier as the free
// function does. The index already holds the filled flag and the class part of the identifier, so
// only the owner is left to test.
bool MonthFiles::is_session_generated(std::string_view level, const SessionDate& date, const ClassSets& owner) {
  const IndexedMonth* db = indexed(level, date.year, date.month);
  if (!db) return false;
  for (const auto& d : db->dated(format_session_date(date)))
    if (d.filled && owner.holds_part(d.id_class, d.series->second.classe)) return true;
  return false;
}

// Loads the whole period in one batch, then walks it month by month. With insert_or_assign, an
// identifier found in two months ends up pointing at the series of the month visited last.
SetRefs MonthFiles::class_month_set_refs(std::string_view level, const SessionDate& first, const SessionDate& last,
                                         const ClassSets& owner) {
  SetRefs out;
  if (!database_folder(level)) return out;
  read_ahead(level, first, last);
  for (const auto& [y, m] : months_between(first, last)) {
    const MonthlyDatabase* db = month(level, y, m);
    if (!db) continue;
    for (const auto& [id, set] : *db)
      if (owner.holds(id, set)) out.insert_or_assign(id, &set);
  }
  return out;
}

// Copies each series, so the result can outlive this object, unlike the pointers it is made from.
MonthlyDatabase MonthFiles::class_month_sets(std::string_view level, const SessionDate& first, const SessionDate& last,
                                             const ClassSets& owner) {
  MonthlyDatabase out;
  for (const auto& [id, set] : class_month_set_refs(level, first, last, owner)) out.emplace(id, *set);
  return out;
}

// A listing that came back empty-handed (nullopt) is kept too. The returned reference survives
// later insertions because map nodes stay in place.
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
  // The second name is tried only after the first found nothing; an equal name would just repeat
  // the same failed search.
  if (second_name.empty() || second_name == first_name) return std::nullopt;
  return find_generated_pdf(*listed, text, second_name);
}

// The file name must match exactly, "<stem>.pdf". The date only selects the month folder and is
// not compared with the name. names and paths run in parallel, so the index of a match gives its
// path.
std::optional<fs::path> MonthFiles::stem_pdf(const SeriesPlace& place, const SessionDate& date, std::string_view stem) {
  const std::string wanted = std::string(stem) + ".pdf";
  for (const auto& folder_name : place.folders) {
    auto folder = level_folder(base_, folder_name);
    if (!folder) continue;
    const auto& listed = pdf_folder(*folder, date);
    if (!listed) continue;
    for (std::size_t k = 0; k < listed->names.size(); ++k)
      if (listed->names[k] == wanted) return listed->paths[k];
  }
  return std::nullopt;
}

// All the folders go into one batch rather than one batch per folder.
void MonthFiles::read_ahead(const SeriesPlace& place, const SessionDate& first, const SessionDate& last) {
  std::vector<Period> periods;
  for (const auto& folder : place.folders) periods.push_back({folder, first, last});
  read_ahead(periods);
}

bool MonthFiles::is_session_generated(const SeriesPlace& place, const SessionDate& date) {
  for (const auto& folder : place.folders)
    if (is_session_generated(folder, date, place.owner)) return true;
  return false;
}

std::optional<MonthFiles::DatedSeries> MonthFiles::dated_series(const SeriesPlace& place, const SessionDate& date) {
  const std::string text = format_session_date(date);
  for (const auto& folder : place.folders) {
    const IndexedMonth* db = indexed(folder, date.year, date.month);
    if (!db) continue;
    DatedSeries out{folder, {}};
    for (const auto& d : db->dated(text))
      if (d.filled && place.owner.holds_part(d.id_class, d.series->second.classe))
        out.sets.emplace(d.series->first, &d.series->second);
    // The first folder with a match ends the search, so series of later folders are never merged
    // in.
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
    // A linear search instead of a set, because the order of the names is their priority and must
    // be kept.
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (const auto& n : place.owner.names()) add(n);
  add(place.level);
  std::vector<std::string_view> dates;
  if (!written.empty() && written != text) dates.push_back(written);
  dates.push_back(text);
  // The folder weighs most, then the date form, then the name: with written "05_03_24" and text
  // "05_03_2024", the last name under the written form beats the first name under the full form,
  // and any match in an earlier folder beats both.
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
  // Reserved for every folder, so the vector does not reallocate and move the earlier sets while
  // `copies` may still refer to their identifiers.
  of_folder.reserve(place.folders.size());
  FirstCopies copies;
  for (const auto& folder : place.folders) {
    // Must come before the folder's first keep(), so that `copies` can tell a new folder's
    // identifiers from those of the folders before it.
    copies.next_folder();
    for (const auto& [id, set] : of_folder.emplace_back(class_month_set_refs(folder, first, last, place.owner)))
      if (copies.keep(id)) out.emplace(id, set);
  }
  return out;
}

// Scans every series of the month file, with no index and nothing held in a MonthFiles; a month
// that cannot be read answers false.
bool is_session_generated(const fs::path& base, std::string_view level, const SessionDate& date,
                          const ClassSets& owner) {
  auto db = read_level_month(base, level, date.year, date.month);
  return db && holds_filled_series_of(*db, format_session_date(date), owner);
}

// Hands find_generated_pdf the folder itself instead of a stored listing, and tries the names by
// the same rule as MonthFiles::session_pdf.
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
