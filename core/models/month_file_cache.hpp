#pragma once
// The month files as the views use them, kept in memory between calls while the file stays the same:
// their records (planning views) or only their counts (the dashboard).
//
//   auto db = vz::models::month_file_records(path);     // null: missing, not a regular file, unreadable or malformed
//   auto all = vz::models::month_files_records(paths);  // the same for many files, in their order
//   auto month = vz::models::indexed_month_file(path);  // the records with their series by date (null as above)
//   for (const auto& d : month->dated("15_09_2025")) if (d.filled) ...
//   auto sum = vz::models::month_file_summary(path);    // series and theme counts only (null as above)
//   vz::models::forget_month_file(path);                 // by our writers, once the file is replaced
//
// Each call looks at the file itself (size, modification and change times in nanoseconds, inode,
// device): a file changed by anyone (another instance of the program, a sync tool, an editor) is read
// again at the next call, even one rewritten in place with its size and modification time put back
// (`rsync --inplace -t`): its change time moves. What was made of a file is known by that identity
// and by the digest of the bytes it was made from (util::content_digest): a file whose identity moved is read
// again, but when its bytes are those already seen (only re-dated by a sync tool, copied back, or
// written again with the same content) what was made of them answers, and nothing is parsed. A
// file whose modification time is less than two seconds old is never known by its identity, so a
// change that leaves size and time as they were (a rewrite within the file system's clock tick)
// cannot be missed: it is read again at each call, and known by its bytes only; nor is a file whose
// identity changed while it was read. A file that does not read as a month file (not a regular
// file, not the form read_monthly_database reads, the one reading of a month file for every reader)
// answers null; the log says so once for each state of the file (its identity, or its bytes), and
// while it stays as it is, it is not read again. Safe from any thread.
//
// A summary is made without the records when the text has the program's form (the series' texts
// are checked but not kept), else from the records read_monthly_database gives: the same counts.
//
// The records and their index by date are kept together: both are made again only when the file
// changes, so a view asking every session of a year of a file that has not changed reads nothing
// and indexes nothing; it only looks at the file (one stat).
//
// The records kept are bounded by the memory they take (not by the size of their texts); a summary
// takes a few kilobytes (an identifier and a few numbers a series), so the counts of many school
// years stay in memory where their records would not.
//
// month_files_records and month_files_summaries answer what the one-file calls answer for each file;
// the files to read are read and parsed on a few threads at once (half the processors, four to
// eight: a view over six school years meets over two hundred and fifty files, each about half a
// megabyte).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/monthly_database.hpp"

namespace vz::models {

// What the dashboard needs of a month file: its counts, and each series' own, so that a series
// whose copy another folder holds can be left out (FirstCopies).
struct MonthSummary {
  std::uint32_t series = 0;                       // the sets of the file
  std::map<std::string, std::uint32_t> themes;    // questions per theme, blank themes left out
  struct Series {
    std::string id;
    // (position of the theme in `themes`, its questions in this series), positions ascending.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> themes;
    bool operator==(const Series&) const = default;
  };
  std::vector<Series> sets;                       // in identifier order
  bool operator==(const MonthSummary&) const = default;
};
MonthSummary summarize_month(const MonthlyDatabase& db);
// The counts of a month file's text: summarize_month of what read_monthly_database reads of it (its
// error when it reads none), the texts of the series skipped when the text has the program's form.
std::expected<MonthSummary, std::string> summarize_month_text(std::string_view text);

// A month file's records and its series by the DD_MM_YYYY dates their identifiers hold: a view asks
// each file about every session of its month. The index is built at the first question, once for
// the file's identity, and kept with the records; both stay valid while the object lives.
class IndexedMonth {
 public:
  explicit IndexedMonth(MonthlyDatabase records) : records_(std::move(records)) {}
  IndexedMonth(const IndexedMonth&) = delete;
  IndexedMonth& operator=(const IndexedMonth&) = delete;

  const MonthlyDatabase& records() const { return records_; }
  struct Dated {
    const MonthlyDatabase::value_type* series;  // identifier and set
    bool filled;                                // is_filled_series
    std::string id_class;                       // series_id_class of the identifier
  };
  // The series whose identifier holds `date` (ten characters DD_MM_YYYY), in identifier order: what
  // "the identifier contains the date text" gives. Empty for a text of another form.
  std::span<const Dated> dated(std::string_view date) const;
  // Every series in identifier order with its count_filled_questions and a copy of its class, made
  // once for the life of the kept records: a class's history goes through them all at every call,
  // and reads a series' record only when it is the class's.
  struct Counted {
    const MonthlyDatabase::value_type* series;
    std::uint8_t filled_questions;
    std::string classe;
  };
  std::span<const Counted> counted() const;

 private:
  MonthlyDatabase records_;
  mutable std::once_flag indexed_;
  mutable std::map<std::string, std::vector<Dated>, std::less<>> by_date_;
  mutable std::once_flag counted_once_;
  mutable std::vector<Counted> counted_;
};

std::shared_ptr<const IndexedMonth> indexed_month_file(const std::filesystem::path& file);
std::vector<std::shared_ptr<const IndexedMonth>> indexed_month_files(const std::vector<std::filesystem::path>& files);
// The records alone (of the same kept object).
std::shared_ptr<const MonthlyDatabase> month_file_records(const std::filesystem::path& file);
std::vector<std::shared_ptr<const MonthlyDatabase>> month_files_records(const std::vector<std::filesystem::path>& files);
std::shared_ptr<const MonthSummary> month_file_summary(const std::filesystem::path& file);
std::vector<std::shared_ptr<const MonthSummary>> month_files_summaries(const std::vector<std::filesystem::path>& files);
void forget_month_file(const std::filesystem::path& file);

// The memory the records take, about (what bounds the records kept; their index by date is counted
// beside them).
std::uint64_t records_bytes(const MonthlyDatabase& db);

}  // namespace vz::models
