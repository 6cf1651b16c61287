#pragma once
// The question-set commands: series being composed, the monthly database, question-set files, the
// generated-dates listing, the generated outputs of a series and the file operations on them.
// Every operation is synchronous and keeps nothing between calls; the files are the state.
// Error texts are the user's French texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/question_set.hpp"

namespace vz::questions {

using models::QuestionSetDto;
using models::SingleQuestionDto;

// ---- series being composed
QuestionSetDto new_question_set(std::string class_id, std::string date);
SingleQuestionDto get_question(const QuestionSetDto& set, std::uint64_t index);
QuestionSetDto update_question(QuestionSetDto set, std::uint64_t index, SingleQuestionDto question);

// ---- monthly database
struct SaveResult {
  std::string db_path;  // display form
  std::string zr_id;
};
std::expected<SaveResult, std::string> save_to_database(const QuestionSetDto& set, const std::string& base_path,
                                                        const std::optional<std::string>& override_zr_id);
// The command's answer: the compact text {"dbPath": ..., "zrId": ...}.
std::expected<std::string, std::string> save_question_set(const QuestionSetDto& set, const std::string& base_path,
                                                          const std::optional<std::string>& override_zr_id);
// The class whose series a reused session shows (the source of the reuse rule that fills it).
struct ReusedFrom {
  std::string class_id;
  std::string label;
  std::string zr_id;
};
// The series of the class on the date: its own (level folder, then older folders), else the
// series its reuse rule takes from the source class, with `reused_from` saying so.
struct LoadedSeries {
  QuestionSetDto set;
  std::optional<ReusedFrom> reused_from;
};
std::expected<LoadedSeries, std::string> load_class_series(const std::string& generated_base, const std::string& classe,
                                                           const std::string& date,
                                                           const std::optional<std::string>& zr_id);
nlohmann::ordered_json to_ordered_json(const LoadedSeries& loaded);
// {classId, label} and, `with_id`, the source series' zrId.
nlohmann::ordered_json to_ordered_json(const ReusedFrom& reused, bool with_id);
// What saving a new series of the class on `date` does to the session of that date, before it is
// saved: nothing (no series yet, or the new one is a further session's of that date), else which
// series the session keeps and what the new one becomes, in the words the generator shows.
std::expected<std::optional<std::string>, std::string> series_save_notice(const std::string& generated_base,
                                                                          const std::string& classe,
                                                                          const std::string& date);
// Removes one series of the class (by identifier, from the month file of its date in the folders the
// class reads), rewriting that file atomically under its lock; a series of another class is refused.
std::expected<std::string, std::string> delete_series(const std::string& generated_base, const std::string& classe,
                                                      const std::string& date, const std::string& zr_id);
std::expected<QuestionSetDto, std::string> load_question_set_from_database(const std::string& generated_base,
                                                                           const std::string& classe,
                                                                           const std::string& date,
                                                                           const std::optional<std::string>& zr_id);

// ---- question-set files
struct QuestionSetFileEntry {
  std::string filename;
  std::string filepath;
  std::string classe;
  std::string date;
  std::uint8_t filledCount = 0;
};
struct DefaultPaths {
  std::string templatesBase;
  std::string questionsBase;
  std::string generatedBase;
  std::string previewsBase;
};
std::expected<QuestionSetDto, std::string> load_question_set(const std::string& file_path);
std::expected<std::string, std::string> save_question_set_legacy(const QuestionSetDto& set, const std::string& base_path);
// Newest date first (by date, not as text); equal dates keep the folder's order.
std::expected<std::vector<QuestionSetFileEntry>, std::string> list_question_sets(const std::string& classe,
                                                                                 const std::string& base_path);
DefaultPaths get_default_paths(bool use_local);

// ---- generated-dates listing
struct AvailableDateItem {
  enum class Shape { Year, Month, Date } shape = Shape::Year;
  std::string year;
  std::string month;
  std::string date;
  std::string filename;
  std::uint8_t filledCount = 0;
  bool hasPartage = false;
  // Its PDF was compiled before the series was written again: it shows the old questions.
  bool pdfOutdated = false;
  std::optional<ReusedFrom> reusedFrom;  // a date a reuse rule fills from another class
  // An own batch-made series set aside on a reused slot: the source class and the series used instead.
  std::optional<ReusedFrom> setAsideFor;
};
struct AvailableDatesResult {
  std::string resultType;  // "years", "months", "dates"
  std::vector<AvailableDateItem> items;
};
std::expected<AvailableDatesResult, std::string> list_available_dates(const std::string& generated_base,
                                                                      const std::string& classe,
                                                                      const std::optional<std::string>& year,
                                                                      const std::optional<std::string>& month);

// Every series of the class, newest first, in one listing: what list_available_dates gives month by
// month (own folders, older class-named folders, reused sessions), each item with its year and month
// labels as its month file names them. Errors as list_available_dates.
struct ClassHistory {
  std::vector<AvailableDateItem> items;  // Shape::Date, year and month set
};
std::expected<ClassHistory, std::string> list_class_history(const std::string& generated_base, const std::string& classe);
// Its answer, written as compact JSON text: {"items":[{year, month, then the fields of a listed
// series as list_available_dates writes them}, ...]}. A history is hundreds of series: written
// straight to text, with no record tree in between.
std::string to_json_text(const ClassHistory& h);

// ---- generated outputs
// The latest series dates of each class of the planning (else of the classes given), for the dashboard.
struct RecentSeries {
  struct Class {
    std::string classe;
    std::string label;
    std::vector<std::string> dates;  // "DD_MM_YYYY", latest first, own and reused sessions together
  };
  std::vector<Class> classes;  // those with at least one date
};
RecentSeries recent_series(const std::string& generated_base, std::uint32_t count,
                           const std::vector<std::string>& class_ids);
nlohmann::ordered_json to_ordered_json(const RecentSeries::Class& c);
nlohmann::ordered_json to_ordered_json(const RecentSeries& r);
struct PdfExistsResult {
  bool exists = false;
  std::optional<std::string> path;
  std::optional<ReusedFrom> reusedFrom;  // the PDF is the reuse rule's source's
};
struct GeneratedFileEntry {
  std::string fileType;
  std::string path;
  bool exists = true;
};
struct DestinationFile {
  std::string path;
  bool exists = false;
  std::string description;
  std::string fileType;
};
struct DestinationCheck {
  std::vector<DestinationFile> files;
  bool hasCollision = false;
};
struct SeriesPreview {
  std::vector<std::string> images;
  std::uint32_t pageCount = 0;
  bool hasPdf = false;
  std::optional<std::string> pdfPath;
};
std::expected<PdfExistsResult, std::string> check_pdf_exists(const std::string& classe, const std::string& date,
                                                             const std::string& generated_base);
std::expected<std::vector<GeneratedFileEntry>, std::string> list_generated_files(const std::string& classe,
                                                                                 const std::string& date,
                                                                                 const std::string& generated_base);
std::expected<std::string, std::string> open_generated_folder(const std::optional<std::string>& file_path,
                                                              const std::optional<std::string>& classe,
                                                              const std::optional<std::string>& date,
                                                              const std::optional<std::string>& generated_base);
std::expected<DestinationCheck, std::string> check_destination_paths(const std::string& classe, const std::string& date,
                                                                     const std::string& generated_base);
// Page images sorted by path, page numbers compared as numbers (page 10 after page 9).
std::expected<SeriesPreview, std::string> get_series_preview(const std::string& classe, const std::string& date,
                                                             const std::string& generated_base,
                                                             const std::optional<std::string>& previews_base);

// ---- file operations
std::expected<void, std::string> ensure_directory(const std::string& path);
std::expected<void, std::string> copy_file(const std::string& from, const std::string& to);
std::expected<void, std::string> rename_file(const std::string& from, const std::string& to);
std::expected<std::string, std::string> sync_to_binding(const std::string& source_path,
                                                        const std::string& generated_base,
                                                        const std::string& binding_base);

// ---- JSON of the results: record order (front end) ...
nlohmann::ordered_json to_ordered_json(const QuestionSetFileEntry& e);
nlohmann::ordered_json to_ordered_json(const DefaultPaths& p);
nlohmann::ordered_json to_ordered_json(const AvailableDatesResult& r);
nlohmann::ordered_json to_ordered_json(const PdfExistsResult& r);
nlohmann::ordered_json to_ordered_json(const GeneratedFileEntry& e);
nlohmann::ordered_json to_ordered_json(const DestinationFile& f);
nlohmann::ordered_json to_ordered_json(const DestinationCheck& r);
nlohmann::ordered_json to_ordered_json(const SeriesPreview& r);
template <class T>
nlohmann::ordered_json to_ordered_json(const std::vector<T>& list) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& e : list) a.push_back(to_ordered_json(e));
  return a;
}

}  // namespace vz::questions
