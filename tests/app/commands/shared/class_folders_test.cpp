/*
 * Checks how a class is mapped to folders under a base folder, and how its generated PDF for a
 * date is found there. The level given in planning.json decides first, then an existing level
 * folder whose name begins the class name, then the class name itself. Reading may add the older
 * folder named after the class. The PDF search works on file names alone and has to tell apart
 * classes that share a level folder. The cases are tables, each run in its own temporary folder.
 */
#include "app/commands/shared/class_folders.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

// The level of "2nde B" is deliberately Tle, so the planning and the name's prefix give different
// folders and a test can see which rule was used.
const char* const kPlanning = R"({
  "version": 2,
  "classes": {
    "Groupe Maths": {"label": "G", "level": "1ere", "schedule": [], "validity": {"start": "01_09_2025", "end": "30_06_2026"}},
    "2nde B": {"label": "B", "level": "Tle", "schedule": [], "validity": {"start": "01_09_2025", "end": "30_06_2026"}}
  },
  "reuse_rules": []
})";

// The rows pin the order of the rules. "2nde B" with the planning goes to Tle even when a 2nde
// folder exists; "2ndeB" without a planning goes to an existing 2nde; without that folder the name
// is used as it stands. Matching is by exact case, and a planning that does not parse, or lacks
// the version and other fields of the current form, counts as none.
TEST(ResolveClassFolder, RulesInOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;  // existing folders of the base
    const char* planning;              // content of planning.json, or nullptr
    const char* cls;
    const char* expected;
  } cases[] = {
      // A class of the planning has one folder, its level's, even before that folder exists.
      {"planning_level_wins_over_name_prefix", {"2nde", "Tle"}, kPlanning, "2nde B", "Tle"},
      {"level_prefix_without_separator", {"2nde"}, nullptr, "2ndeB", "2nde"},
      {"level_folder_missing_then_planning", {"Tle"}, kPlanning, "2nde B", "Tle"},
      {"missing_level_and_no_entry", {}, nullptr, "2nde B", "2nde B"},
      {"planning_level_folder", {"1ere"}, kPlanning, "Groupe Maths", "1ere"},
      {"planning_level_folder_not_made_yet", {}, kPlanning, "Groupe Maths", "1ere"},
      {"planning_level_folder_not_made_yet_beside_class_folder", {"Groupe Maths"}, kPlanning, "Groupe Maths", "1ere"},
      {"prefix_is_case_sensitive", {"Tle"}, nullptr, "tle", "tle"},
      {"invalid_planning_ignored", {"1ere"}, "{not json", "Groupe Maths", "Groupe Maths"},
      {"older_form_ignored", {"1ere"}, R"({"classes": {"Groupe Maths": {"level": "1ere"}}})", "Groupe Maths",
       "Groupe Maths"},
      {"entry_key_compared_exactly", {"1ere"}, kPlanning, "groupe maths", "groupe maths"},
  };
  for (const auto& c : cases) {
    // A new base for each case, because a folder left by an earlier one would change which rule
    // applies.
    test::TempDir base;
    for (const char* f : c.folders) fs::create_directories(base / f);
    // With nullptr no planning.json is written, which is a different case from a file that cannot
    // be parsed.
    if (c.planning) test::write_file(base / "planning.json", c.planning);
    EXPECT_EQ(shared::resolve_class_folder(base.path(), c.cls), base / c.expected) << c.name;
  }
}

// Readers look in the class's folder, then where its series were stored before that folder existed.
TEST(ClassReadFolders, LevelFolderThenOlderClassFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    const char* cls;
    std::vector<const char*> expected;
  } cases[] = {
      {"older_class_folder_read_after_level", {"Groupe Maths"}, "Groupe Maths", {"1ere", "Groupe Maths"}},
      {"both_folders", {"1ere", "Groupe Maths"}, "Groupe Maths", {"1ere", "Groupe Maths"}},
      {"only_level", {"1ere"}, "Groupe Maths", {"1ere"}},
      {"class_outside_planning_with_prefix", {"2nde", "2ndeC"}, "2ndeC", {"2nde", "2ndeC"}},
      {"class_outside_planning_alone", {}, "Autre", {"Autre"}},
  };
  for (const auto& c : cases) {
    test::TempDir base;
    for (const char* f : c.folders) fs::create_directories(base / f);
    // The planning is present in each case, so "2ndeC" and "Autre" are classes without an entry in
    // it, not classes without a planning.
    test::write_file(base / "planning.json", kPlanning);
    std::vector<fs::path> expected;
    for (const char* e : c.expected) expected.push_back(base / e);
    // The order is compared too, as readers try the folders in turn. The main folder is listed
    // even when it does not exist ("1ere" in the first row), while the older class folder is added
    // only when it does (absent from only_level).
    EXPECT_EQ(shared::class_read_folders(base.path(), c.cls), expected) << c.name;
  }
}

// The class must be the whole name part, not just its beginning: for "1ere", neither "ZR_1ere
// B_..." nor "ZR_1ere_B_..." is accepted, although both start the same way. A version suffix such
// as _v2 is accepted, but the name without it is preferred.
TEST(FindGeneratedPdf, NamesAndFallback) {
  const std::string date = "15_09_2025";
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* cls;
    const char* expected;  // nullptr: nothing
  } cases[] = {
      {"exact_name_over_variant", {"ZR_1ere_15_09_2025_v2.pdf", "ZR_1ere_15_09_2025.pdf"}, "1ere",
       "ZR_1ere_15_09_2025.pdf"},
      {"suffix", {"Serie_15_09_2025_1ere.pdf"}, "1ere", "Serie_15_09_2025_1ere.pdf"},
      {"variant_of_the_class", {"ZR_1ere_15_09_2025_v2.pdf"}, "1ere", "ZR_1ere_15_09_2025_v2.pdf"},
      {"case_matters", {"zr_1ere_15_09_2025.pdf", "ZR_1ere_15_09_2025.PDF"}, "1ere", nullptr},
      {"other_date", {"ZR_1ere_16_09_2025.pdf"}, "1ere", nullptr},
      // Classes of one level share a folder: another class's PDF of that date is never taken.
      {"other_class_same_level",
       {"ZR_1ere B_15_09_2025.pdf", "ZR_1ere_B_15_09_2025.pdf", "ZR_autre_15_09_2025.pdf",
        "Serie_15_09_2025_1ere B.pdf"},
       "1ere",
       nullptr},
      {"other_class_same_level_b", {"ZR_1ere_15_09_2025.pdf", "ZR_1ere B_15_09_2025_v2.pdf"}, "1ere B",
       "ZR_1ere B_15_09_2025_v2.pdf"},
  };
  for (const auto& c : cases) {
    test::TempDir d;
    // The files all have the same content, so only their names can decide.
    for (const char* f : c.files) test::write_file(d / f, "%PDF");
    auto found = shared::find_generated_pdf(d.path(), date, c.cls);
    if (c.expected) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(*found, d / c.expected) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name << ": " << found.value_or("");
    }
  }
  test::TempDir d;
  // A folder that does not exist gives no result, as an empty one would, and does not throw.
  EXPECT_FALSE(shared::find_generated_pdf(d / "missing", date, "1ere"));
}

// Several series of one day: the answer is the same whatever order the folder lists them in.
TEST(FindGeneratedPdf, StableOrderZrFirstThenByNumber) {
  const std::string date = "15_09_2025";
  struct Case {
    std::vector<const char*> files;
    const char* expected;
  } cases[] = {
      {{"ZR10_15_09_2025_1ere.pdf", "ZR2_15_09_2025_1ere.pdf", "ZR_15_09_2025_1ere.pdf", "ZR3_15_09_2025_1ere.pdf"},
       "ZR_15_09_2025_1ere.pdf"},
      {{"ZR10_15_09_2025_1ere.pdf", "ZR9_15_09_2025_1ere.pdf", "ZR2_15_09_2025_1ere.pdf"}, "ZR2_15_09_2025_1ere.pdf"},
      {{"Serie_15_09_2025_1ere.pdf", "ZR12_15_09_2025_1ere.pdf"}, "ZR12_15_09_2025_1ere.pdf"},
      {{"ZR_1ere_15_09_2025_v3.pdf", "ZR_1ere_15_09_2025_v2.pdf", "ZR_1ere_15_09_2025.pdf", "ZR4_15_09_2025_1ere.pdf"},
       "ZR4_15_09_2025_1ere.pdf"},
      {{"ZR_1ere_15_09_2025_v3.pdf", "ZR_1ere_15_09_2025_v2.pdf"}, "ZR_1ere_15_09_2025_v2.pdf"},
  };
  for (const auto& c : cases) {
    // Created in every rotation of the list, each in its own folder.
    for (std::size_t start = 0; start < c.files.size(); ++start) {
      test::TempDir d;
      // With three files and start 1, they are created in the order 1, 2, 0. A folder's listing
      // may follow the order of creation, so a search that took the first match would fail in some
      // rotation.
      for (std::size_t i = 0; i < c.files.size(); ++i) test::write_file(d / c.files[(start + i) % c.files.size()], "%PDF");
      auto found = shared::find_generated_pdf(d.path(), date, "1ere");
      ASSERT_TRUE(found) << c.expected;
      EXPECT_EQ(found->filename(), c.expected) << "rotation " << start;
    }
  }
}

}  // namespace
