// Where the series of a class of the planning lie.
#include "core/models/class_series.hpp"

#include <algorithm>

#include "core/models/planning_scans.hpp"
#include "core/util/levels.hpp"

namespace vz::models {

namespace {
void add_folder(std::vector<std::string>& folders, std::string_view name) {
  if (!is_folder_name(name)) return;
  // Another level's folder holds that level's series, never a class's own.
  if (!folders.empty() && std::find(util::kLevels.begin(), util::kLevels.end(), name) != util::kLevels.end()) return;
  if (std::find(folders.begin(), folders.end(), name) == folders.end()) folders.emplace_back(name);
}
}  // namespace

std::optional<std::string> class_home_folder(const ClassConfig& cls) {
  if (!is_folder_name(cls.level)) return std::nullopt;
  return cls.level;
}

SeriesPlace class_place(std::string_view class_id, const ClassConfig& cls) {
  SeriesPlace p;
  add_folder(p.folders, cls.level);
  if (cls.subfolder) add_folder(p.folders, *cls.subfolder);
  add_folder(p.folders, class_id);
  p.owner = ClassSets::of(class_id, cls);
  p.pdf_name = class_pdf_name(class_id, cls);
  p.level = cls.level;
  return p;
}

SeriesPlace source_place(const PlanningConfig& cfg, std::string_view class_id) {
  if (auto it = cfg.classes.find(std::string(class_id)); it != cfg.classes.end())
    return class_place(class_id, it->second);
  SeriesPlace p;
  add_folder(p.folders, class_id);
  p.owner = ClassSets::named(class_id, class_id);
  p.pdf_name = std::string(class_id);
  p.level = std::string(class_id);
  return p;
}

void FirstCopies::next_folder() {
  if (earlier_.empty()) earlier_.swap(current_);
  else earlier_.merge(current_);
  current_.clear();
}

bool FirstCopies::keep(std::string_view id) {
  if (earlier_.contains(id)) return false;
  current_.insert(id);
  return true;
}

const ClassSeries::Reuse* ClassSeries::rule_for(std::string_view day, std::uint8_t slot) const {
  for (const auto& r : reuse)
    if (r.rule.target_day == day && r.rule.target_slot == slot) return &r;
  return nullptr;
}

ClassSeries class_series(const PlanningConfig& cfg, std::string_view class_id, const ClassConfig& cls) {
  ClassSeries s;
  s.class_id = std::string(class_id);
  s.cls = cls;
  s.own = class_place(class_id, cls);
  for (const auto& r : cfg.reuse_rules) {
    if (r.target_class != class_id) continue;
    s.reuse.push_back({r, source_place(cfg, r.source_class)});
  }
  return s;
}

}  // namespace vz::models
