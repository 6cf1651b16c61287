#pragma once
// The folder of a class under a base folder of generated documents, and the compiled PDF of
// one class and one date. Both only look; neither creates anything.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/month_files.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning.hpp"
#include "core/models/planning_sessions.hpp"

namespace vz::shared {

// The one folder a class's series are written into: for a class of base/planning.json, its level
// folder, whether it exists yet or not (the first write creates it); else the level folder the
// class name begins with (when it exists); else base/class_name.
std::filesystem::path resolve_class_folder(const std::filesystem::path& base, std::string_view class_name);

// A class as typed in a field that names one, to the class id stored: models::class_id_as_typed
// with the planning of the base (none when it is absent or does not read).
std::expected<std::string, std::string> typed_class_id(const std::filesystem::path& base, std::string_view typed);

// Every folder a class's series are read from, in reading order: resolve_class_folder first, then
// the folders where they were stored before the level folder existed (base/class id, base/subfolder),
// those that exist. A series is looked for in the first folder, then the next ones; listings
// gather them all, the first folder winning a repeated identifier.
std::vector<std::filesystem::path> class_read_folders(const std::filesystem::path& base, std::string_view class_name);
// The same with the planning of the base already read (null: none was read): a view over every class
// reads it once.
std::vector<std::filesystem::path> class_read_folders(const std::filesystem::path& base, std::string_view class_name,
                                                      const models::PlanningConfig* cfg);

// Where the compiled PDFs of a class's session of one date lie, in search order: the class's read
// folders with the class name; then, for a class of the planning whose session of that date a reuse
// rule fills from another class's series, that class's folders with the name its PDFs carry.
struct PdfPlace {
  std::filesystem::path folder;  // a class folder (its PDFs lie in pdf/YYYY/MM)
  std::string class_name;
};
std::vector<PdfPlace> session_pdf_places(const std::filesystem::path& base, std::string_view class_name,
                                         std::string_view date);

// The series of the session of a class of base/planning.json on a date ("DD_MM_YYYY"), as
// MonthFiles::session_series answers it: the class's own series wins, else the series a reuse rule
// takes from its source class. Nothing when the class is not in the planning or the date does not read.
struct ClassSession {
  bool reused = false;
  std::filesystem::path folder;  // the class folder holding the series (its PDFs lie in pdf/YYYY/MM)
  std::string id;                // the series' identifier
  std::vector<std::string> ids;  // every series of that date in that folder
  models::QuestionSetJson set;
  std::optional<std::filesystem::path> pdf;  // its compiled PDF
  bool pdf_outdated = false;                 // that PDF shows the series as it was before (series_pdf.hpp)
  std::string pdf_name;                      // the class name its PDF file names carry
  std::string source_class;                  // reused: the source class id, and its label
  std::string source_label;
  // The class's own batch-made series of the date set aside for the reuse rule's source (the session
  // is then reused, or filled by a series written in the generator beside them).
  std::filesystem::path set_aside_folder;
  std::vector<std::string> set_aside;
  // Own: the further series of the date no session uses (models::SessionSeries::extra).
  std::vector<std::string> extra;
};
std::optional<ClassSession> class_session(const std::filesystem::path& base, std::string_view class_name,
                                          std::string_view date);
// The class's own series of that date that its session does not use (set aside for a reuse rule's
// source, or further series beyond its sessions): their PDFs are never published for the session.
std::vector<std::string> unused_session_series(const std::filesystem::path& base, std::string_view class_name,
                                               std::string_view date);
// The compiled PDF of a class's session on a date, as models::date_series answers it: the PDF of the
// series that fills the session (the class's own, else the reuse rule's source's), else a PDF of the
// date under the class's own names. A class the planning does not know is looked for in its read
// folders under its name. `written` is the date as given (a two-digit year names its PDFs so).
struct SessionPdf {
  std::filesystem::path pdf;
  std::optional<ClassSession> reused;  // when a reuse rule's source fills the session
};
std::optional<SessionPdf> class_session_pdf(const std::filesystem::path& base, std::string_view class_name,
                                            const models::SessionDate& day, std::string_view written);
// Every session of the class within its validity (and `within`, when given) that a reuse rule fills
// (its own series absent), by date.
std::vector<ClassSession> reused_class_sessions(
    const std::filesystem::path& base, std::string_view class_name,
    std::optional<std::pair<models::SessionDate, models::SessionDate>> within = std::nullopt);
// The same with the planning already read and the month files of the call.
std::vector<ClassSession> reused_class_sessions(
    const std::filesystem::path& base, const models::PlanningConfig& cfg, std::string_view class_name,
    models::MonthFiles& files, std::optional<std::pair<models::SessionDate, models::SessionDate>> within = std::nullopt);

// "<anything>_<date>_<class>.pdf" (ZR_ before ZR2_, ZR3_, ... then by name), else
// "ZR_<class>_<date>.pdf", else the first "ZR_<class>_<date><anything>.pdf" by name: the same
// answer whatever the listing order. Nothing when the folder is missing or unreadable.
std::optional<std::filesystem::path> find_generated_pdf(const std::filesystem::path& folder, std::string_view date,
                                                        std::string_view class_name);

}  // namespace vz::shared
