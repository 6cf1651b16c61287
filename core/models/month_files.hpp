#pragma once
// The month files and the folders of compiled PDFs met during one call, each read or listed once.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/class_series.hpp"
#include "core/models/class_sets.hpp"
#include "core/models/generated_pdf.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_sessions.hpp"

namespace vz::models {

// base / level, or nothing when the level is not one folder name.
std::optional<std::filesystem::path> level_folder(const std::filesystem::path& base, std::string_view level);

// The month file of a date in a level folder; nothing when missing, unreadable or malformed.
std::optional<MonthlyDatabase> read_level_month(const std::filesystem::path& base, std::string_view level,
                                                int year, unsigned month);

// The month files met during one call, each read and parsed at most once. A view over a school year
// asks about every session of every class, and one month file holds the series of all the sessions
// of that month for every class of its level folder: asking the file each time would read it dozens
// of times. Answers are those of the free functions below, file for file; a file is read when it is
// first needed, so one made during the call may or may not be seen, as with the free functions.
// Meant for one call on one thread: never kept between calls (the files change), never shared. The
// records and their index by date come from indexed_month_file (month_file_cache.hpp), which keeps
// them between calls and reads again any file changed since it was last read: each file is looked
// at once a call, and a folder without a "database" folder once for all its months.
//
//   vz::models::MonthFiles files(base);
//   for (const auto& s : sessions) if (files.is_session_generated(cls.level, s.date, owner)) ++done;
//
// What fills a class's session (its own series or its reuse rule's source) is decided by
// session_series (class_series.hpp), which asks this object for the files and PDFs.

class MonthFiles {
 public:
  explicit MonthFiles(std::filesystem::path base);
  const std::filesystem::path& base() const { return base_; }

  // The month file of a level folder; null when the level names no folder or the file is missing,
  // unreadable or malformed. The pointer stays valid for the life of this object.
  const MonthlyDatabase* month(std::string_view level, int year, unsigned month);
  // Any file, by its path (the month files found by listing a database folder).
  const MonthlyDatabase* file(const std::filesystem::path& path);
  // The same file with its indexes (null as file()).
  const IndexedMonth* indexed_file(const std::filesystem::path& path);

  // Reads the level's month files from first's month to last's that this object has not met yet,
  // several at once (month_files_records); month() then answers them without reading.
  void read_ahead(std::string_view level, const SessionDate& first, const SessionDate& last);
  // The same for several folders and periods at once (a view of every class): all their files are
  // shared out between the same threads.
  struct Period {
    std::string folder;
    SessionDate first, last;
  };
  void read_ahead(const std::vector<Period>& periods);

  bool is_session_generated(std::string_view level, const SessionDate& date, const ClassSets& owner);
  MonthlyDatabase class_month_sets(std::string_view level, const SessionDate& first, const SessionDate& last,
                                   const ClassSets& owner);
  // The same series without copying them (valid for the life of this object).
  SetRefs class_month_set_refs(std::string_view level, const SessionDate& first, const SessionDate& last,
                               const ClassSets& owner);
  // What the free is_session_compiled answers; each PDF folder is listed once for the whole call.
  bool is_session_compiled(std::string_view level, std::string_view first_name, std::string_view second_name,
                           const SessionDate& date);
  // The compiled PDF that is_session_compiled finds.
  std::optional<std::filesystem::path> session_pdf(std::string_view level, std::string_view first_name,
                                                   std::string_view second_name, const SessionDate& date);

  // The same questions asked of every folder of a class (its level folder, then its own folders).
  void read_ahead(const SeriesPlace& place, const SessionDate& first, const SessionDate& last);
  bool is_session_generated(const SeriesPlace& place, const SessionDate& date);
  // A compiled PDF of the date under the place's PDF name, else its level, in the first folder that has one.
  // `written`, when given, is the date as the teacher wrote it (a two-digit year): PDFs named with
  // it are looked for first in each folder.
  std::optional<std::filesystem::path> session_pdf(const SeriesPlace& place, const SessionDate& date,
                                                   std::string_view written = {});
  bool is_session_compiled(const SeriesPlace& place, const SessionDate& date) { return session_pdf(place, date).has_value(); }
  // The PDF "<stem>.pdf" of one series (or of one session's stem) in the first of the place's
  // folders that holds it: a date with several sessions has one PDF per session.
  std::optional<std::filesystem::path> stem_pdf(const SeriesPlace& place, const SessionDate& date, std::string_view stem);
  // The filled series of the place dated `date` (an identifier holding its date text, a series the
  // place's owner holds) in the first of its folders holding one: that folder and those series by
  // identifier. Null when no folder holds one. Valid for the life of this object.
  struct DatedSeries {
    std::string folder;
    SetRefs sets;
  };
  std::optional<DatedSeries> dated_series(const SeriesPlace& place, const SessionDate& date);
  // The series of the place in the months from first's to last's; a folder read earlier wins a
  // repeated identifier, and within a folder a later month does.
  SetRefs place_set_refs(const SeriesPlace& place, const SessionDate& first, const SessionDate& last);

  // How many files were looked at (each one once).
  std::size_t files_read() const { return files_.size(); }

 private:
  // The month file of a folder name (null as month()), found by name without building its path
  // once the call has met it.
  const IndexedMonth* indexed(std::string_view folder, int year, unsigned month);
  // base / folder / "database" is a folder (asked once a call); null when the name is no folder name.
  const std::filesystem::path* database_folder(std::string_view folder);
  // The listing of base / folder / pdf / YYYY / MM, listed once.
  const std::optional<GeneratedPdfs>& pdf_folder(const std::filesystem::path& folder, const SessionDate& date);

  std::filesystem::path base_;
  std::map<std::string, std::shared_ptr<const IndexedMonth>, std::less<>> files_;
  // By folder name: its database folder (none when missing), and its month files met by year * 12 + month.
  struct Folder {
    std::optional<std::filesystem::path> database;
    std::map<int, const IndexedMonth*> months;
  };
  std::map<std::string, Folder, std::less<>> folders_;
  std::map<std::string, std::optional<GeneratedPdfs>, std::less<>> pdf_folders_;
};

// A filled series of the class whose identifier contains the date text is stored in the date's month
// file. Reads the file at every call: to ask about many sessions, use MonthFiles.
bool is_session_generated(const std::filesystem::path& base, std::string_view level, const SessionDate& date,
                          const ClassSets& owner);
// A compiled PDF of the date is in base/level/pdf/YYYY/MM under the first name, else the second.
bool is_session_compiled(const std::filesystem::path& base, std::string_view level, std::string_view first_name,
                         std::string_view second_name, const SessionDate& date);
}  // namespace vz::models
