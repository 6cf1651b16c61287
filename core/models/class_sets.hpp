#pragma once
// Which stored series belong to one class. The classes of a level share the level's monthly
// databases; every scan made for one class keeps that class's series only: a series is the class's
// when its `classe` field, or the class part of its identifier ("ZR<n>_<date>_<class>", older
// "ZR_<class>_<date>"), names the class (its subfolder when it has one, or its identifier; compared
// byte for byte). A series another class's name marks is never this class's. When the
// class's level is known, a series made for the whole level (no class name at all, or the level's
// name, as the generator stores a series without a class) is every class's of that level.
//
//   auto owner = vz::models::ClassSets::of(class_id, cls);     // "6e-a", subfolder "6e A"
//   for (const auto& [id, set] : db) if (owner.holds(id, set)) ...
//   vz::models::series_id_class("ZR2_15_09_2025_6e-a");        // "6e-a"
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/planning.hpp"
#include "core/models/question_set.hpp"

namespace vz::models {

// The class part of a series identifier: what follows "ZR[n]_DD_MM_YYYY_", or what lies between
// "ZR[n]_" and "_DD_MM_YYYY" in the older form; empty when the identifier has none.
std::string series_id_class(std::string_view id);

class ClassSets {
 public:
  // The class of the planning: its subfolder (when not empty) and its identifier name it.
  static ClassSets of(std::string_view class_id, const ClassConfig& cls);
  // A class known by its name (and, when given, its level).
  static ClassSets named(std::string_view name, std::string_view level = {});
  // Every series of the level (a test for a whole level, "6eme").
  static ClassSets whole_level();

  // The series stored under `id` with that `classe` is this class's.
  bool holds(std::string_view id, std::string_view classe) const;
  bool holds(std::string_view id, const QuestionSetJson& set) const { return holds(id, set.classe); }
  // The same, given the class part of the identifier (series_id_class) instead of the identifier.
  bool holds_part(std::string_view id_class, std::string_view classe) const;
  // The name is one of the class's names.
  bool is_named(std::string_view name) const;
  // Its names, first the one its series are stored under (empty for a whole level).
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::string level_;
  bool all_ = false;
};

// The level folder and the series of the class a class test is made for:
// - a level name ("6eme") is the whole level;
// - a class of the planning of one of `bases` (planning.json, looked up by identifier or subfolder, else
//   by identifier with letters without case): its planning `level` and its own series;
// - else `fallback_level` (the level the screen shows), when it is a level name;
// - else the level the class name begins with ("6eme-b").
// Error: "Niveau inconnu pour la classe <classe> : ajoutez la classe au planning ou choisissez son niveau".
struct ClassSeries;
struct ClassLevel {
  std::string level;
  ClassSets owner;
  // A class of the planning: its folders and reuse rules (its series beyond the level folder).
  std::shared_ptr<const ClassSeries> series;
};
std::string unknown_class_level_text(std::string_view classe);
std::expected<ClassLevel, std::string> class_test_level(const std::vector<std::filesystem::path>& bases,
                                                        std::string_view classe,
                                                        const std::optional<std::string>& fallback_level);

}  // namespace vz::models
