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
#include "core/models/month_files.hpp"
#include "core/models/class_sets.hpp"
#include "core/models/generated_pdf.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_sessions.hpp"

namespace vz::models {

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
// class_session_fills (class_series.hpp).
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
