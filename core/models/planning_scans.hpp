#pragma once
// What has been produced for the classes of a planning, read without writing anything: generated
// and compiled sessions, the stored series of a range of months and their themes, the sessions still
// to generate, the template history, template paths and themes, the compiled dates of one period.
//
// Level folder: base / <the class's level>. A level that is not one folder name (separator, "..",
// empty, drive) names no folder: it reads as missing. Missing or malformed files and folders only
// contribute nothing.
//
// Every scan for one class keeps that class's series only (ClassSets): the classes of a level share
// its folder, and one class's series never fill another class's session.
//
//   auto owner = vz::models::ClassSets::of(class_id, cls);
//   if (vz::models::is_session_generated(base, cls.level, date, owner)) ...
//   auto dates = vz::models::period_session_dates(base, "5A", 2);     // publication: compiled dates
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/class_series.hpp"
#include "core/models/class_sets.hpp"
#include "core/models/generated_pdf.hpp"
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
// records come from month_file_records, which reads again any file changed since it was last read.
//
//   vz::models::MonthFiles files(base);
//   for (const auto& s : sessions) if (files.is_session_generated(cls.level, s.date, owner)) ++done;
// Series of a class by identifier, as references into records held elsewhere.
using SetRefs = std::map<std::string, const QuestionSetJson*, std::less<>>;

class MonthFiles {
 public:
  explicit MonthFiles(std::filesystem::path base);
  const std::filesystem::path& base() const { return base_; }

  // The month file of a level folder; null when the level names no folder or the file is missing,
  // unreadable or malformed. The pointer stays valid for the life of this object.
  const MonthlyDatabase* month(std::string_view level, int year, unsigned month);
  // Any file, by its path (the month files found by listing a database folder).
  const MonthlyDatabase* file(const std::filesystem::path& path);

  // Reads the level's month files from first's month to last's that this object has not met yet,
  // several at once (month_files_records); month() then answers them without reading.
  void read_ahead(std::string_view level, const SessionDate& first, const SessionDate& last);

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
  std::optional<std::filesystem::path> session_pdf(const SeriesPlace& place, const SessionDate& date);
  bool is_session_compiled(const SeriesPlace& place, const SessionDate& date) { return session_pdf(place, date).has_value(); }
  // The series of the place in the months from first's to last's; a folder read earlier wins a
  // repeated identifier, and within a folder a later month does.
  SetRefs place_set_refs(const SeriesPlace& place, const SessionDate& first, const SessionDate& last);

  // Whether a session of the class is filled by its own series, by its reuse rule's source (the
  // first rule naming its day and slot, whose source has a filled series of the same date), or not.
  enum class Fill { Missing, Own, Reused };
  struct SessionFill {
    Fill fill = Fill::Missing;
    const ClassSeries::Reuse* rule = nullptr;  // the first matching rule, whatever the fill
    // The place whose series fills the session (null when missing).
    const SeriesPlace* place = nullptr;
  };
  SessionFill session_fill(const ClassSeries& series, const ClassSession& session);
  // The series of class `series` on `date`, where it lives and where its compiled PDF is: the one
  // answer every reader and writer of a class's session asks. The class's own filled series of that
  // date (level folder, then its older folders) wins; else, when a session of the class on that date
  // is covered by a reuse rule whose source has a filled series of the date, the source's series
  // (its place, its folder, its PDF under the source's names). Missing otherwise.
  struct SessionSeries {
    Fill fill = Fill::Missing;
    const ClassSeries::Reuse* rule = nullptr;  // the rule that fills the session (Reused only)
    const SeriesPlace* place = nullptr;        // whose series (null when missing)
    std::string folder;                        // the folder name under the base holding it
    std::string id;                            // its identifier in the month file ("ZR_" first)
    std::vector<std::string> ids;              // every series of the class of that date in that folder
    const QuestionSetJson* set = nullptr;
    std::optional<std::filesystem::path> pdf;  // its compiled PDF, when there is one
  };
  SessionSeries session_series(const ClassSeries& series, const SessionDate& date);

  // Every session of the class from first to last, numbered by date (number_sessions_by_date), with
  // what fills it: its own filled series whose identifier begins with the session's stem (the
  // class's folders in reading order), else the series its reuse rule takes from the source (the
  // rule session_fill finds, whose source has a filled series of that date), else nothing. What a
  // generation may write: never a Reused session, whose series is the source's.
  struct NumberedFill {
    SessionDate date;
    std::uint32_t ordinal = 1;
    Fill fill = Fill::Missing;
    std::string id;                       // Own: the identifier of the session's series
    std::string folder;                   // Own: the folder holding it
    const QuestionSetJson* set = nullptr; // Own: the series
    const ClassSeries::Reuse* rule = nullptr;  // Reused: the rule
  };
  std::vector<NumberedFill> class_session_fills(const ClassSeries& series, const SessionDate& first,
                                                const SessionDate& last);

  // The class's series from first's month to last's (as place_set_refs), and, for every session of
  // the class from first to last filled through a reuse rule, the source's filled series of that date.
  SetRefs class_set_refs(const ClassSeries& series, const SessionDate& first, const SessionDate& last);

  // How many files were read from disk (each one once).
  std::size_t files_read() const { return files_.size(); }

 private:
  std::filesystem::path base_;
  std::map<std::string, std::shared_ptr<const MonthlyDatabase>, std::less<>> files_;
  std::map<std::string, std::optional<GeneratedPdfs>, std::less<>> pdf_folders_;
};

// Some question of the set has a statement that is not blank.
bool is_filled_series(const QuestionSetJson& set);

// A filled series of the class whose identifier contains the date text is stored in the date's month
// file. Reads the file at every call: to ask about many sessions, use MonthFiles.
bool is_session_generated(const std::filesystem::path& base, std::string_view level, const SessionDate& date,
                          const ClassSets& owner);
// A compiled PDF of the date is in base/level/pdf/YYYY/MM under the first name, else the second.
bool is_session_compiled(const std::filesystem::path& base, std::string_view level, std::string_view first_name,
                         std::string_view second_name, const SessionDate& date);
// Every series of the class in the months from first's to last's (a later month wins a repeated
// identifier).
MonthlyDatabase read_class_month_sets(const std::filesystem::path& base, std::string_view level,
                                      const SessionDate& first, const SessionDate& last, const ClassSets& owner);
// The first three distinct non-blank themes of the series of that date (identifier containing the
// date text, or `date` equal to it).
std::vector<std::string> session_themes(const MonthlyDatabase& sets, std::string_view date_text);
std::vector<std::string> session_themes(const SetRefs& sets, std::string_view date_text);
// The (date, number) of every session of the class between first and last without a filled series
// of the class whose identifier begins with its stem.
std::vector<std::pair<SessionDate, std::uint32_t>> pending_class_sessions(const ClassConfig& cls,
                                                                          const std::filesystem::path& base,
                                                                          const SessionDate& first,
                                                                          const SessionDate& last,
                                                                          const ClassSets& owner);
// The same for a class of the planning: its own series in every folder of the class, and the
// sessions its reuse rules fill (a reused session is not pending): the Missing sessions of
// MonthFiles::class_session_fills.
std::vector<std::pair<SessionDate, std::uint32_t>> pending_class_sessions(const ClassSeries& series,
                                                                          const std::filesystem::path& base,
                                                                          const SessionDate& first,
                                                                          const SessionDate& last);
// The templates of each date between first and last in the class's series (class_set_refs), dates ascending.
std::vector<std::pair<SessionDate, std::vector<std::string>>> scan_class_database(const std::filesystem::path& base,
                                                                                  const ClassSeries& series,
                                                                                  const SessionDate& first,
                                                                                  const SessionDate& last);
// The templates of each date between first and last in the class's series, dates ascending.
std::vector<std::pair<SessionDate, std::vector<std::string>>> scan_class_database(const std::filesystem::path& base,
                                                                                  std::string_view level,
                                                                                  const SessionDate& first,
                                                                                  const SessionDate& last,
                                                                                  const ClassSets& owner);
// The texts after "template:" of the prompts of a set, in question order.
std::vector<std::string> prompt_template_ids(const QuestionSetJson& set);

// The file of a template identifier: templates / id when it is there, else the first file of that
// name below the templates folder. The result always lies inside the templates folder (an absolute
// identifier is taken only when it points inside it); without a templates folder there is none.
std::optional<std::filesystem::path> resolve_template_path(std::string_view id,
                                                           const std::optional<std::filesystem::path>& templates);
// Depth-first search of a file of that exact name; symbolic links to folders are not followed.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder, std::string_view name);
// Template identifier -> the lower-cased name of the folder that holds its file (resolve_template_path;
// without a templates folder, an absolute identifier of an existing file).
std::map<std::string, std::string> template_themes(const std::vector<std::string>& ids,
                                                   const std::optional<std::filesystem::path>& templates);

struct PeriodSessionDates {
  std::vector<std::string> compiled_dates;
  std::uint32_t total_sessions = 0;
};
// The compiled sessions of one period (counted from 0) of a class's progression. Errors: the store's,
// "Classe <id> introuvable", progression resolution, "Aucune configuration de progression",
// "Progression <id> introuvable", "Periode <n> introuvable (max: <m>)", date errors.
std::expected<PeriodSessionDates, std::string> period_session_dates(const std::filesystem::path& base,
                                                                    std::string_view class_id,
                                                                    std::uint64_t period_index);

// The period of a class's progression (shared by the period views): the progression id and period.
struct ClassPeriod {
  std::string progression_id;
  ProgressionPeriod period;
  SessionDate start;
  SessionDate end;
};
std::expected<ClassPeriod, std::string> select_class_period(const PlanningConfig& cfg, std::string_view class_id,
                                                            const ClassConfig& cls, std::uint64_t period_index);
// "Periode <index + 1> introuvable (max: <count>)" without overflow.
std::string period_not_found_text(std::uint64_t index, std::size_t count);

// The class name sought in PDF file names: its subfolder when present and not empty, else its id.
std::string class_pdf_name(std::string_view class_id, const ClassConfig& cls);

// Full Unicode lower-casing of the letters the program meets (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic capitals).
std::string unicode_lower(std::string_view text);

}  // namespace vz::models
