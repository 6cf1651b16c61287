// Which series belong to one class of a level, and the level of a class for its class tests.
#include "core/models/class_sets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace vz::models {
namespace {

TEST(ClassSets, ASeriesBelongsToTheClassItsIdOrClasseNames) {
  ClassConfig with_folder;
  with_folder.level = "6eme";
  with_folder.subfolder = "6e A";
  const auto a = ClassSets::of("6e-a", with_folder);
  struct Case {
    std::string id, classe;
    bool held;
  };
  const std::vector<Case> cases = {
      {"ZR_15_09_2025_6e-a", "", true},       {"ZR2_15_09_2025_6E-A", "", false},  // byte for byte
      {"ZR_15_09_2025_6e A", "6e A", true},   {"ZR_6e-a_15_09_2025", "", true},   // older form
      {"ZR_15_09_2025", "6e-a", true},        {"ZR_15_09_2025_6e-b", "6e-b", false},
      {"ZR_15_09_2025_6e-ab", "", false},     {"ZR_15_09_2025_6e-b", "", false},
      {"ZR_15_09_2025_6eme", "6eme", true},   {"ZR_15_09_2025", "", true},  // made for the whole level
      {"ZR_15_09_2025_6eme", "6e-b", false},  {"serie", "6e-b", false}};
  for (const auto& c : cases) EXPECT_EQ(a.holds(c.id, QuestionSetJson{c.classe, "15_09_2025", {}}), c.held) << c.id;
  EXPECT_EQ(series_id_class("ZR12_01_10_2025_3e-a"), "3e-a");
  EXPECT_TRUE(ClassSets::whole_level().holds("ZR_15_09_2025_6e-b", QuestionSetJson{}));
  // Known by its name only: the level's series are not known to be its own.
  EXPECT_FALSE(ClassSets::named("6e-a").holds("ZR_15_09_2025_6eme", QuestionSetJson{"6eme", "15_09_2025", {}}));
}

TEST(ClassSets, ClassTestLevelFromThePlanningElseTheScreen) {
  test::TempDir d;
  test::write_file(d.path() / "planning.json",
                   R"({"version":2,"classes":{"6A":{"label":"6e A","level":"6eme","schedule":[],)"
                   R"("validity":{"start":"01_09_2025","end":"03_07_2026"}}},"reuse_rules":[]})");
  auto known = class_test_level({d.path()}, "6a", std::nullopt);
  ASSERT_TRUE(known) << known.error();
  EXPECT_EQ(known->level, "6eme");
  EXPECT_TRUE(known->owner.is_named("6A"));
  EXPECT_EQ(class_test_level({d.path()}, "3e-a", std::string("3eme")).value().level, "3eme");
  EXPECT_EQ(class_test_level({d.path()}, "5eme-b", std::nullopt).value().level, "5eme");
  auto unknown = class_test_level({d.path()}, "3e-a", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Niveau inconnu pour la classe 3e-a : ajoutez la classe au planning ou choisissez son niveau");
}

}  // namespace
}  // namespace vz::models
