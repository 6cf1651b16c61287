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
//   auto series = vz::models::class_series(cfg, "6e-c", cfg.classes.at("6e-c"));
//   series.own.folders;                 // {"6eme", "6e-c"}: written into the first
//   files.session_fill(series, session); // Own, Reused or Missing
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/class_sets.hpp"
#include "core/models/planning.hpp"

namespace vz::models {

// The series of one class: the folders they lie in and which of their series are the class's.
struct SeriesPlace {
  // Folder names under the base in reading order; the first is the one written. Every name is a
  // folder name (is_folder_name); the list is empty when the class has no folder name at all.
  std::vector<std::string> folders;
  ClassSets owner;
  // The class names its compiled PDFs carry: its PDF name, then its level.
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

}  // namespace vz::models
