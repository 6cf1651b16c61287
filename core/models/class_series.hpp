#pragma once
// Where the series of a class of the planning lie, and the series its reuse rules give it.
//
// One folder rule for every reader and writer: a class of the planning writes into its level folder
// (base / level, created when first written). Series stored before that folder existed lie in the
// folder named after the class (base / class id, or base / subfolder): every reader looks there
// after the level folder, so they stay listed, opened, counted and are not generated a second time.
//
// A session of the class covered by a reuse rule (the first rule naming the session's day and slot)
// whose source class has a filled series of the same date is the class's session: counted, listed,
// analysed, drawn and published from the source's series, and never generated again.
//
// session_series decides it, for one session of the class: every screen, count, compile, draw and
// publication asks it (or date_series, its answer for a date, which asks it for each slot of the day).
//
//   auto series = vz::models::class_series(cfg, "6e-c", cfg.classes.at("6e-c"));
//   series.own.folders;                                 // {"6eme", "6e-c"}: written into the first
//   vz::models::MonthFiles files(base);
//   auto found = vz::models::session_series(files, series, session);  // Own, Reused or Missing
//   if (found.fill != vz::models::SeriesFill::Missing) open(base / found.folder, found.id, found.pdf);
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/class_sets.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/models/planning.hpp"

namespace vz::models {

// The series of one class: the folders they lie in and which of their series are the class's.
struct SeriesPlace {
  // Folder names under the base in reading order; the first is the one written. Every name is a
  // folder name (is_folder_name); the list is empty when the class has no folder name at all.
  std::vector<std::string> folders;
  ClassSets owner;
  // The class names its compiled PDFs carry: its PDF name, then its level (its other names, the
  // identifier of a class with a subfolder, are looked for too).
  std::string pdf_name;
  std::string level;
};

// The folder a class of the planning writes into: its level, when the level is one folder name.
std::optional<std::string> class_home_folder(const ClassConfig& cls);
// The level folder, then the class's own folders (its subfolder and its identifier, when they differ).
SeriesPlace class_place(std::string_view class_id, const ClassConfig& cls);
// The source of a reuse rule: the class of the planning, else the folder named by the text.
SeriesPlace source_place(const PlanningConfig& cfg, std::string_view class_id);

// Which copy of a series kept in several folders of a class is the class's: the copy of the first
// folder, in reading order, that holds its identifier. A series saved again after its class had
// one folder lies in the level folder, and its older copy stays in the folder named after the
// class: the level folder's copy wins, and the series counts once. Within one folder every
// series met is kept (the caller decides between the months of a folder).
//
//   FirstCopies first;
//   for (const auto& folder : place.folders) {
//     first.next_folder();
//     for (const auto& [id, set] : sets_of(folder)) if (first.keep(id)) ...
//   }
// The identifiers are kept as views: the texts must outlive the object.
class FirstCopies {
 public:
  // The folder after the current one begins: what the current one held is now an earlier folder's.
  void next_folder();
  // Whether the series `id` met in the current folder is the copy kept: no earlier folder holds it.
  bool keep(std::string_view id);

 private:
  std::set<std::string_view, std::less<>> earlier_, current_;
};

struct ClassSeries {
  std::string class_id;
  ClassConfig cls;
  SeriesPlace own;
  struct Reuse {
    ReuseRule rule;
    SeriesPlace source;
  };
  // The rules that target the class, in the planning's order.
  std::vector<Reuse> reuse;
  // The first rule naming the session's day text and slot, or null.
  const Reuse* rule_for(std::string_view day, std::uint8_t slot) const;
};
ClassSeries class_series(const PlanningConfig& cfg, std::string_view class_id, const ClassConfig& cls);
// A class the planning does not know, by its name: its series lie in `folders` (names under the
// base, in reading order), its PDFs carry its name; no reuse rule targets it.
ClassSeries named_class_series(std::string_view name, std::vector<std::string> folders);

class MonthFiles;
// Series of a class by identifier, as references into records held elsewhere.
using SetRefs = std::map<std::string, const QuestionSetJson*, std::less<>>;

// Whether a session of the class is filled by its own series, by its reuse rule's source, or not.
enum class SeriesFill { Missing, Own, Reused };

// The series of a class's session, where it lives and where its compiled PDF is.
struct SessionSeries {
  SeriesFill fill = SeriesFill::Missing;
  // The first rule naming the session's day and slot, whatever the fill (null when none).
  const ClassSeries::Reuse* rule = nullptr;
  // Whose series fills the session: the class's own place or the rule's source (null when missing).
  const SeriesPlace* place = nullptr;
  std::string folder;                        // the folder name under the base holding it
  std::string id;                            // its identifier in the month file ("ZR_" first)
  std::vector<std::string> ids;              // every filled series of that place and date in that folder
  const QuestionSetJson* set = nullptr;
  // Reused: the class's own batch-made series of the date that the source's series overrides (a
  // forced run of an older version wrote them on the reused slot). They stay on disk, shown as set
  // aside, and are never drawn, compiled or published; `set_aside_folder` holds them.
  std::string set_aside_folder;
  std::vector<std::string> set_aside;
  // The class's further series of the date that no session of the class uses (numbered beyond its
  // sessions of that date: a second series saved on a date with one session, "ZR2_" beside "ZR_").
  // Kept and listed; the session, its PDF, the batch, the publication and the class test use `id`.
  std::vector<std::string> extra;
  // Its compiled PDF in the place's folders; for a missing session, a PDF of the date under the
  // class's own names (compiled from a series since removed, or never stored).
  std::optional<std::filesystem::path> pdf;
  // Its PDF was built from other texts than the series holds now (series_pdf.hpp: written again
  // since): the session is to compile again, and its PDF is not to be handed out as it is.
  bool pdf_outdated = false;
  // A PDF that shows the series as stored.
  bool compiled() const { return pdf.has_value() && !pdf_outdated; }
};

// The one answer to "what fills this session of the class". Sessions of one date are numbered by
// their slots' order in the schedule (the first "ZR_", then "ZR2_", ...): on a date with several
// sessions, a session's own series is the one numbered as it (a further session's PDF is "<id>.pdf"),
// else, when the date holds fewer series than sessions (older versions stored one for two hours),
// the date's series, less those another session sets aside; and what is set aside below is set aside
// for that session alone. On a date with one session every series of the date is its.
// The class's own filled series of that
// date (an identifier holding DD_MM_YYYY; level folder, then its older folders, the first folder
// holding one) wins, except on a slot its reuse rule serves (the source has a filled series of the
// date): there only a series written in the generator (series_origin Hand) wins, and batch-made ones
// are set aside for the source's; else, when the first reuse rule naming the session's day and slot has a source
// with a filled series of the date, the source's (its folder, its PDF under the source's names);
// else missing. Valid for the life of `files` and `series`.
// What a caller needs of the answer: the series alone (counts, listings: `pdf` is left empty, no PDF
// folder is listed), or its PDF too.
enum class SessionLook { Series, WithPdf };
SessionSeries session_series(MonthFiles& files, const ClassSeries& series, const ClassSession& session,
                             SessionLook look = SessionLook::WithPdf);
// The same for a date: the answer for the first slot of that weekday (any slot, whatever the calendar
// now says of the day, so a stored series stays reachable) that is not missing; the class's own series
// when the class has no slot that day. `written`: the date as the teacher wrote it, when its PDFs may
// carry that form (a two-digit year), looked for first.
SessionSeries date_series(MonthFiles& files, const ClassSeries& series, const SessionDate& date,
                          std::string_view written = {});

// The class's series from first's month to last's (MonthFiles::place_set_refs of its own place),
// and, for every session of the class from first to last filled through a reuse rule, the source's
// series that fill it (SessionSeries::ids).
SetRefs class_set_refs(MonthFiles& files, const ClassSeries& series, const SessionDate& first,
                       const SessionDate& last);

// Every session of the class from first to last, numbered by date (number_sessions_by_date), with
// what fills it: its own filled series whose identifier begins with the session's stem (the
// class's folders in reading order), else the source's series when session_series finds the session
// reused, else nothing. What a generation may write: never a Reused session, whose series is the source's.
struct NumberedFill {
  SessionDate date;
  std::uint32_t ordinal = 1;
  SeriesFill fill = SeriesFill::Missing;
  std::string id;                       // Own: the identifier of the session's series
  std::string folder;                   // Own: the folder holding it
  const QuestionSetJson* set = nullptr; // Own: the series
  const ClassSeries::Reuse* rule = nullptr;  // Reused: the rule
};
std::vector<NumberedFill> class_session_fills(MonthFiles& files, const ClassSeries& series, const SessionDate& first,
                                              const SessionDate& last);

}  // namespace vz::models
