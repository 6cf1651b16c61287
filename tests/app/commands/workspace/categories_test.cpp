/*
 * Checks how a map from level folders to category folders is detected on disk, merged, and stored
 * in config/categories.json under the active root. The fixture makes a temporary .zrgen folder the
 * active root before the test body runs, and the load, save and default-folder calls depend on it
 * because they are given no root. Detection reads folders into a map, loading reads the stored
 * file or else detects and writes it, and saving replaces it. Failures come back as error texts.
 */
#include "app/commands/workspace/categories.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/util/raw_names.hpp"
#include "tests/app/commands/shared/workspace_env.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

using Map = shared::CategoryMap;

void sty(const fs::path& p) { test::write_file(p, "% sty"); }

struct CategoriesTest : ::testing::Test {
  test::WorkspaceEnv w;
  fs::path root = w.tmp / ".zrgen";
  fs::path file = root / "config" / "categories.json";
  void SetUp() override { shared::set_active_root(root); }
};

// A category is a folder right under a level that itself holds a .sty file. Of the six folders
// under 6e two pass, while 5e stays in the map with an empty list.
TEST_F(CategoriesTest, DetectionRules) {
  const fs::path in = w.tmp / "in";
  sty(in / "6e" / "fractions" / "a.sty");
  sty(in / "6e" / "aires" / "b.sty");
  sty(in / "6e" / "nested" / "sub" / "c.sty");  // only in a sub-folder: not a category
  test::write_file(in / "6e" / "upper" / "x.STY", "");
  // std::filesystem sees a name that is just .sty as a stem with no extension, so it does not make
  // hidden a category.
  test::write_file(in / "6e" / "hidden" / ".sty", "");
  fs::create_directories(in / "6e" / "dirsty" / "x.sty");
  fs::create_directories(in / "5e");  // a level without categories
  test::write_file(in / "README.md", "not a level");
  sty(w.tmp / "elsewhere" / "linked.sty");
  fs::create_directories(in / "4e" / "links");
  // A link to a regular file counts like the file, even when its target lies outside the scanned
  // folder.
  fs::create_symlink(w.tmp / "elsewhere" / "linked.sty", in / "4e" / "links" / "l.sty");
  EXPECT_EQ(shared::detect_categories_in(in),
            (Map{{"4e", {"links"}}, {"5e", {}}, {"6e", {"aires", "fractions"}}}));
  EXPECT_TRUE(shared::detect_categories_in(w.tmp / "missing").empty());
}

// A bank copied from a Windows stick: its Latin-1 names are listed in their readable form, which
// leads back to the folder on disk (never a U+FFFD that names nothing).
TEST_F(CategoriesTest, NamesThatAreNotUtf8AreListedInTheFormThatFindsThemAgain) {
  const fs::path in = w.tmp / "in";
  sty(in / "6\xe8me" / "g\xe9om\xe9trie" / "a.sty");
  EXPECT_EQ(shared::detect_categories_in(in), (Map{{"6ème", {"géométrie"}}}));
  EXPECT_TRUE(fs::is_directory(util::on_disk_path(in / "6ème" / "géométrie")));
}

TEST_F(CategoriesTest, MergesFoldersAndKeepsLevelNamesAsTheyAre) {
  // 6e is in both inputs, so {a, b} and {a, c} become {a, b, c}; 6E differs by case and stays a
  // level of its own.
  auto merged = shared::merge_category_maps({Map{{"6e", {"a", "b"}}, {"6E", {"x"}}}, Map{{"6e", {"a", "c"}}, {"5e", {}}}});
  EXPECT_EQ(merged.categoriesParNiveau, (Map{{"5e", {}}, {"6E", {"x"}}, {"6e", {"a", "b", "c"}}}));
  EXPECT_EQ(json::to_compact_text(shared::to_json(merged)),
            R"({"categoriesParNiveau":{"5e":[],"6E":["x"],"6e":["a","b","c"]}})");
}

TEST_F(CategoriesTest, InputsFolders) {
  EXPECT_EQ(shared::inputs_folders({}), std::vector<fs::path>{root / "inputs"});
  EXPECT_EQ(shared::inputs_folders({"", "  ", "\t"}), std::vector<fs::path>{root / "inputs"});
  // Blank entries are dropped before the default applies, but a kept entry is not trimmed: " /a"
  // keeps its space.
  EXPECT_EQ(shared::inputs_folders({"", " /a", "/b"}), (std::vector<fs::path>{" /a", "/b"}));
}

TEST_F(CategoriesTest, LoadDetectsAndWritesOnceThenReadsTheFile) {
  // No inputs folder at all: an empty map is written and answered.
  auto first = shared::load_categories_config({});
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->categoriesParNiveau.empty());
  EXPECT_EQ(test::read_file(file), "{\n  \"categoriesParNiveau\": {}\n}");

  // Once the file exists it is answered as it stands, never detected again.
  sty(root / "inputs" / "6e" / "cat" / "a.sty");
  // The folder added above would give cat, so answering y shows the file was read. A repeated
  // level takes its last list, and unknown fields are ignored.
  test::write_file(file, "{\"other\": 1, \"categoriesParNiveau\": {\"6e\": [\"z\", \"z\"], \"6e\": [\"y\"]}}");
  auto read = shared::load_categories_config({});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->categoriesParNiveau, (Map{{"6e", {"y"}}}));

  fs::remove(file);
  // A named folder that is missing still counts as named, so root/inputs with its 6e/cat is not
  // used instead.
  auto detected = shared::load_categories_config({"", (w.tmp / "missing").string()});
  ASSERT_TRUE(detected);
  EXPECT_TRUE(detected->categoriesParNiveau.empty()) << "only existing folders are scanned, silently";
  // The load above wrote an empty map, which the next load would read back instead of detecting.
  fs::remove(file);
  detected = shared::load_categories_config({});
  EXPECT_EQ(detected->categoriesParNiveau, (Map{{"6e", {"cat"}}}));
  EXPECT_EQ(test::read_file(file), "{\n  \"categoriesParNiveau\": {\n    \"6e\": [\n      \"cat\"\n    ]\n  }\n}");
}

TEST_F(CategoriesTest, BadFilesAreReportedAndKept) {
  struct Case {
    // Repeating the top field is an error, unlike repeating a level inside it as in the test
    // above.
    const char* content;
  } cases[] = {{""}, {"{}"}, {"{\"categoriesParNiveau\": {}, \"categoriesParNiveau\": {}}"}, {"[{}]"},
               {"{\"categoriesParNiveau\": {\"6e\": [1]}}"}, {"{\"categoriesParNiveau\": {}} x"}};
  for (const auto& c : cases) {
    test::write_file(file, c.content);
    auto r = shared::load_categories_config({});
    ASSERT_FALSE(r) << c.content;
    EXPECT_TRUE(r.error().starts_with("JSON invalide dans categories.json: ")) << r.error();
    EXPECT_NE(r.error().find(" line "), std::string::npos) << r.error();
    EXPECT_EQ(test::read_file(file), c.content) << "a broken file is not replaced";
  }
}

// A categories.json whose status cannot be read for another reason than "missing" (here a link
// loop) is reported, not replaced by a fresh detection.
TEST_F(CategoriesTest, UnreadableStatusIsNotOverwritten) {
  fs::create_directories(file.parent_path());
  // The relative target resolves in the link's own folder, so the link leads to itself and
  // following it never reaches a file.
  fs::create_symlink("categories.json", file);
  auto r = shared::load_categories_config({});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur de lecture de categories.json: ")) << r.error();
  EXPECT_TRUE(fs::is_symlink(file));
}

// Levels come out sorted, a before z, but a list is kept as given, duplicates included: b, a, b.
// Merging is where duplicates go.
TEST_F(CategoriesTest, SaveWritesLevelsInOrderAndListsAsGiven) {
  auto config = shared::categories_from_json(
      nlohmann::json::parse(R"({"categoriesParNiveau": {"z": ["b", "a", "b"], "a": []}})"));
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(shared::save_categories_config(*config));
  EXPECT_EQ(test::read_file(file),
            "{\n  \"categoriesParNiveau\": {\n    \"a\": [],\n    \"z\": [\n      \"b\",\n      \"a\",\n      \"b\"\n    ]\n  }\n}");
  for (auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "categories.json") << "no temporary left behind";
  EXPECT_FALSE(shared::categories_from_json(nlohmann::json::object()));
}

TEST_F(CategoriesTest, FailedRenameSaysSo) {
  // A non-empty folder at the target path makes the final rename fail, so the clean-up of the
  // temporary file can be checked.
  fs::create_directories(file / "inside");
  auto config = shared::categories_from_json(nlohmann::json::parse(R"({"categoriesParNiveau": {"a": ["x"]}})"));
  ASSERT_TRUE(config) << config.error();
  auto r = shared::save_categories_config(*config);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur de renommage atomique: ")) << r.error();
  for (auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "categories.json") << "no temporary left behind";
}

// With no existing folder, detection fails and names the ones tried, where loading answers an
// empty map; one existing folder is enough to succeed.
TEST_F(CategoriesTest, DetectWritesNothingAndNeedsOneExistingFolder) {
  auto none = shared::detect_categories({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Le dossier inputs n'existe pas: " + (root / "inputs").string());
  const std::string a = (w.tmp / "a").string(), b = (w.tmp / "b").string();
  EXPECT_EQ(shared::detect_categories({a, b}).error(), "Le dossier inputs n'existe pas: " + a + ", " + b);

  sty(w.tmp / "b" / "6e" / "cat" / "x.sty");
  auto found = shared::detect_categories({a, b});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->categoriesParNiveau, (Map{{"6e", {"cat"}}}));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
