// Which stored series belong to one class.
#include "core/models/class_sets.hpp"

#include "core/models/class_series.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/util/levels.hpp"

namespace vz::models {
namespace {

// Whether the text at `pos` is a DD_MM_YYYY date (exactly ten characters).
bool date_at(std::string_view text, std::size_t pos) {
  // The size test has to come first: substr throws when pos lies past the end, and passing the
  // test also means that exactly ten characters are handed to the parser.
  return text.size() >= pos + 10 && parse_session_date(text.substr(pos, 10)).has_value();
}

}  // namespace

// Skips "ZR" and its optional digits, then tries the date in front before the date at the end. For
// "ZR2_15_09_2025_6e-a", i stops at 4, the date fills 4 to 13, and the class starts at 15.
std::string series_id_class(std::string_view id) {
  if (!id.starts_with("ZR")) return {};
  std::size_t i = 2;
  while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
  if (i >= id.size() || id[i] != '_') return {};
  ++i;
  if (date_at(id, i)) {
    // The strict comparison asks for at least one character after the second "_". A date in front
    // settles the form, so the older one is not tried after a failure here.
    if (id.size() > i + 11 && id[i + 10] == '_') return std::string(id.substr(i + 11));
    return {};
  }
  // Twelve characters are the least that fit: one of class, "_" and ten of date.
  // "ZR_6e-a_15_09_2025" has 18, so the "_" is at 7 and the class is the 4 characters from 3.
  if (id.size() >= i + 12 && id[id.size() - 11] == '_' && date_at(id, id.size() - 10))
    return std::string(id.substr(i, id.size() - 11 - i));
  return {};
}

ClassSets ClassSets::of(std::string_view class_id, const ClassConfig& cls) {
  ClassSets out;
  // The subfolder goes in first because names() promises the storage name at the front.
  if (cls.subfolder && !cls.subfolder->empty()) out.names_.push_back(*cls.subfolder);
  if (!class_id.empty()) out.names_.emplace_back(class_id);
  out.level_ = cls.level;
  return out;
}

ClassSets ClassSets::named(std::string_view name, std::string_view level) {
  ClassSets out;
  if (!name.empty()) out.names_.emplace_back(name);
  out.level_ = level;
  return out;
}

bool ClassSets::is_named(std::string_view name) const {
  // An empty name means that no class was written; holds_part judges that case by the level.
  if (name.empty()) return false;
  for (const auto& n : names_)
    if (n == name) return true;
  return false;
}

ClassSets ClassSets::whole_level() {
  ClassSets out;
  // Names and level stay empty, so is_named is false for every name here; only all_ makes holds
  // and holds_part accept.
  out.all_ = true;
  return out;
}

bool ClassSets::holds(std::string_view id, std::string_view classe) const {
  if (all_) return true;
  return holds_part(series_id_class(id), classe);
}

bool ClassSets::holds_part(std::string_view part, std::string_view classe) const {
  if (all_) return true;
  // One matching mark is enough, even if the other names something else.
  if (is_named(classe) || is_named(part)) return true;
  if (level_.empty()) return false;
  // A series of the whole level: no class name, or the level's name, wherever it is written.
  auto level_wide = [&](std::string_view name) { return name.empty() || name == level_; };
  // Both marks must be level-wide. With level "6eme", an empty classe and the part "6eme" pass,
  // while an empty classe and the part "6e-b" do not.
  return level_wide(classe) && level_wide(part);
}

namespace {

bool level_name(std::string_view name) {
  for (auto l : util::kLevels)
    if (l == name) return true;
  return false;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII letters are folded; the bytes of an accented letter must match exactly.
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (low(a[i]) != low(b[i])) return false;
  return true;
}

// The class of a planning: by identifier or subfolder, else by identifier with letters without case.
const std::pair<const std::string, ClassConfig>* planning_class(const PlanningConfig& cfg, std::string_view classe) {
  // Separate passes let an exact identifier win over another entry's subfolder, and both over a
  // match that ignores case. The pointer returned leads into cfg, so cfg must outlive its use.
  if (auto it = cfg.classes.find(std::string(classe)); it != cfg.classes.end()) return &*it;
  for (const auto& entry : cfg.classes)
    if (ClassSets::of(entry.first, entry.second).is_named(classe)) return &entry;
  for (const auto& entry : cfg.classes)
    if (same_letters(entry.first, classe)) return &entry;
  return nullptr;
}

}  // namespace

std::expected<ClassLevel, std::string> class_test_level(const std::vector<std::filesystem::path>& bases,
                                                        std::string_view classe,
                                                        const std::optional<std::string>& fallback_level) {
  if (level_name(classe)) return ClassLevel{std::string(classe), ClassSets::whole_level(), nullptr};
  for (const auto& base : bases) {
    std::error_code ec;
    // A planning that is missing or does not load is passed over, and the next base is tried.
    if (!std::filesystem::exists(planning_path(base), ec)) continue;
    auto cfg = load_planning_file(planning_path(base));
    if (!cfg) continue;
    // A class whose level is not a known one does not end the search.
    if (const auto* found = planning_class(*cfg, classe); found && level_name(found->second.level))
      return ClassLevel{found->second.level, ClassSets::of(found->first, found->second),
                        std::make_shared<const ClassSeries>(class_series(*cfg, found->first, found->second))};
  }
  if (fallback_level && level_name(*fallback_level))
    return ClassLevel{*fallback_level, ClassSets::named(classe, *fallback_level), nullptr};
  if (auto prefix = util::level_prefix(classe); !prefix.empty())
    return ClassLevel{std::string(prefix), ClassSets::named(classe, prefix), nullptr};
  return std::unexpected(unknown_class_level_text(classe));
}

std::string unknown_class_level_text(std::string_view classe) {
  return "Niveau inconnu pour la classe " + std::string(classe) +
         " : ajoutez la classe au planning ou choisissez son niveau";
}

}  // namespace vz::models
