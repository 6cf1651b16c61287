#pragma once
// The monthly question database of a class folder: F/database/database_<year>_<month>.json, a JSON
// object from series identifier to stored series (QuestionSetJson), identifiers in byte order,
// indented by two spaces, no final line end.
//
//   auto month = vz::models::series_month("15_09_2025");        // {"2025", "09"}
//   auto file = vz::models::monthly_database_path(class_folder, *month);
//   auto id = vz::models::update_monthly_database(file, [&](vz::models::MonthlyDatabase& db)
//       -> std::expected<std::string, std::string> {
//     auto id = vz::models::next_series_id(db, date, classe);
//     db[id] = stored;
//     return id;
//   });
//
// Every writer of these files (saves, progression batches) goes through update_monthly_database: it
// holds the per-path lock for the whole read-modify-write, writes atomically, and never replaces a
// file that does not read as a database.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/models/question_set.hpp"

namespace vz::models {

using MonthlyDatabase = std::map<std::string, QuestionSetJson>;

inline constexpr std::string_view kSaveDateError = "Format de date invalide (attendu: JJ_MM_YYYY)";

// Year and month of a series date as the folder and file names write them: the year in plain
// decimal, the month on two digits (15_09_2025 and 1_9_2025 both give 2025 and 09).
struct SeriesMonth {
  std::string year;
  std::string month;
  friend bool operator==(const SeriesMonth&, const SeriesMonth&) = default;
};

// The date read by the shared strict parser; error kSaveDateError.
std::expected<SeriesMonth, std::string> series_month(std::string_view date);
// Same, but only a date written exactly "DD_MM_YYYY" (two-digit day and month, four-digit year) is
// taken: what the program stores must be found again by every listing.
std::expected<SeriesMonth, std::string> canonical_series_month(std::string_view date);

// "database_" + year + "_" + month + ".json"
std::string monthly_database_file_name(const SeriesMonth& m);
// class_folder/database/<file name>
std::filesystem::path monthly_database_path(const std::filesystem::path& class_folder, const SeriesMonth& m);

// Some question of the set has a statement that is not blank: a series the session has.
bool is_filled_series(const QuestionSetJson& set);

// The text of a file: one JSON object (a repeated identifier keeps the later series). Every reader
// of a month file (views, history, dates, loads, batches, class tests, saves) reads it through this
// one function. A file that is not UTF-8 (saved in Latin-1 by an editor of another system, or copied
// from a Windows machine) is read as Windows-1252, the Latin-1 that such editors write: its accents
// are kept, and the next save writes it back as UTF-8. A question stored without "prompt" (written by
// hand, or by an older version) reads with an empty one, as the program writes a question without
// a note.
std::expected<MonthlyDatabase, std::string> read_monthly_database(std::string_view text);
// Bytes that are not UTF-8, decoded as Windows-1252 (0x80-0x9F) and Latin-1 (0xA0-0xFF).
std::string month_file_text_from_latin1(std::string_view bytes);
// "{}" for an empty database.
std::string write_monthly_database(const MonthlyDatabase& db);

// "ZR_" + date + "_" + classe when free, else "ZR" + (highest number in use + 1) + "_" + date + "_" + classe.
std::string next_series_id(const MonthlyDatabase& db, std::string_view date, std::string_view classe);
// The same, an identifier of `taken` (the series of the class's other folders) counting as used too.
std::string next_series_id(const MonthlyDatabase& db, std::string_view date, std::string_view classe,
                           const std::set<std::string, std::less<>>& taken);

// The class-folder name when it is a level code (the level shared by the classes of that folder).
std::optional<std::string> folder_level(const std::filesystem::path& class_folder);

// Whether a stored series shows in the listings of `classe`: `classe` is a level code, or the
// series' class is empty, begins with `classe`, or is the folder's level.
bool series_listed_for_class(const QuestionSetJson& s, std::string_view classe,
                             const std::optional<std::string>& level_of_folder);
// The same asked of a series' class alone.
bool series_listed_for_class(std::string_view series_class, std::string_view classe,
                             const std::optional<std::string>& level_of_folder);

// The series of `classe` on `date`: the identifier `zr_id` when given; else "ZR_" + date + "_" +
// classe, else "ZR_" + classe + "_" + date; else, among the identifiers holding "_" + date whose
// series is this class's own (its class, or a series for the whole level), the highest number.
// Never a series made for another class.
std::expected<QuestionSetJson, std::string> find_series(const MonthlyDatabase& db, std::string_view classe,
                                                        std::string_view date,
                                                        const std::optional<std::string>& zr_id,
                                                        const std::optional<std::string>& level_of_folder);

// Reads a database file for a look-up: "Erreur lecture database: ..." / "Erreur parsing database: ...".
std::expected<MonthlyDatabase, std::string> load_monthly_database(const std::filesystem::path& file);

// Read-modify-write of one file under its lock. A missing file starts empty; an unreadable one fails
// with "Erreur lecture database: ..."; one that does not read as a database fails with
// "Database JSON invalide (<path>) : le fichier n'est pas remplace: ..." and is left untouched.
// `change` may fail (nothing is written then). The write is atomic ("Erreur d'ecriture: ...").
template <class T>
using DatabaseChange = std::function<std::expected<T, std::string>(MonthlyDatabase&)>;

std::expected<std::string, std::string> update_monthly_database(const std::filesystem::path& file,
                                                                const DatabaseChange<std::string>& change);

}  // namespace vz::models
