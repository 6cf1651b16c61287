/*
 * Checks the setup of a workspace from the path of its configuration folder: default settings
 * inside it, working folders beside it, and templates and images copied from the program's
 * resource folder. That folder has to be set before the call, since the call reads it to find its
 * sources. The tests run the setup on new, used and half-written workspaces and compare the files
 * afterwards. Running it again must change nothing, and the user's own files must survive.
 */
#include "app/commands/shared/scaffolding.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tests/app/commands/shared/workspace_env.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

// Paths relative to the parent of the configuration folder, not to the configuration folder
// itself.
const char* const kFolders[] = {"inputs",  "generated",         "generated/previews", "resources/templates",
                                "images",  "images/Fonctionnelles", "images/Assets",   "styles",
                                "remarks", "bug-reports"};
// Documents that start as an empty object. settings-paths.json is not among them, because its
// default has content and is compared with a fixture.
const char* const kEmptyDocs[] = {"settings-dashboard.json", "settings-export.json", "settings-latex.json",
                                  "settings-llm.json",       "settings-pdf.json",    "settings-appearance.json",
                                  "settings-styles.json"};

TEST(CreateDefaultConfig, ScaffoldsAFreshWorkspace) {
  test::WorkspaceEnv w;
  // Neither ws nor .zrgen exists yet, so the setup has to create the whole chain of parents.
  const fs::path root = w.tmp / "ws" / ".zrgen";
  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  for (const char* f : kFolders) EXPECT_TRUE(fs::is_directory(root / f)) << f;
  EXPECT_EQ(test::read_file(root / "config" / "settings-paths.json"),
            test::read_file(test::fixtures_dir() / "workspace" / "settings-paths.json"));
  for (const char* d : kEmptyDocs) EXPECT_EQ(test::read_file(root / "config" / d), "{}") << d;
  // This document is not created by default; its absence is part of the expected result.
  EXPECT_FALSE(fs::exists(root / "config" / "settings-sharing.json"));
  // Nothing but the documents in the configuration folder (no temporaries left).
  std::size_t entries = 0;
  // Adds one for each name that starts with a dot, the form the temporaries take (see
  // .c.tex.tmp-a1b2c3 in the crash test).
  for (auto& e : fs::directory_iterator(root / "config")) entries += e.path().filename().string().starts_with(".");
  EXPECT_EQ(entries, 0u);
}

TEST(CreateDefaultConfig, SecondRunChangesNothingAndUserFilesAreKept) {
  test::WorkspaceEnv w;
  fs::create_directories(w.tmp / "R" / "templates");
  test::write_file(w.tmp / "R" / "templates" / "modele_ZR.tex", "shipped");
  shared::set_app_resource_dir(w.tmp / "R");
  const fs::path root = w.tmp / ".zrgen";
  // A bare "{}" differs from the default for this document and is still kept: an existing settings
  // file is not filled in or merged.
  test::write_file(root / "config" / "settings-paths.json", "{}");
  test::write_file(root / "config" / "settings-llm.json", "{\"provider\": \"x\"}");
  test::write_file(root / "resources" / "templates" / "modele_ZR.tex", "mine");

  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  EXPECT_EQ(test::read_file(root / "config" / "settings-paths.json"), "{}");
  EXPECT_EQ(test::read_file(root / "config" / "settings-llm.json"), "{\"provider\": \"x\"}");
  // "mine" is not the beginning of "shipped", so it counts as the user's version and not as a copy
  // cut short.
  EXPECT_EQ(test::read_file(root / "resources" / "templates" / "modele_ZR.tex"), "mine");

  // Taken after the first run, which still had missing folders and documents to add; from here on
  // a run must leave the tree identical.
  auto before = test::snapshot(root);
  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  EXPECT_EQ(test::snapshot(root), before);
}

// The default files are not synced one by one: after a crash, a copy may be cut short (an empty
// file, the start of the file) or lie in its temporary. The next start's scaffolding makes each
// one whole and leaves the teacher's own versions as they are.
TEST(CreateDefaultConfig, ARestartAfterACrashMidCopyLeavesNoHalfFile) {
  test::WorkspaceEnv w;
  const std::string shipped = "\\documentclass{article}\n\\begin{document}modèle\\end{document}\n";
  fs::create_directories(w.tmp / "R" / "templates");
  for (const char* name : {"modele_ZR.tex", "a.tex", "b.tex", "c.tex", "d.tex"})
    test::write_file(w.tmp / "R" / "templates" / name, shipped);
  shared::set_app_resource_dir(w.tmp / "R");
  const fs::path root = w.tmp / ".zrgen";
  const fs::path models = root / "resources" / "templates";
  struct Case {
    const char* name;
    std::optional<std::string> left;  // what the crash left under the file's name (none: nothing)
    // What the file must hold after the next start.
    std::string after;
  };
  // The rule behind the rows: a file that is a strict beginning of the shipped one is taken for a
  // cut copy and replaced. An empty file is the beginning of any text; the 20 bytes of a.tex are
  // "\documentclass{artic". The text of b.tex differs from its first byte, and d.tex holds the
  // whole shipped text and more, so neither is a beginning and both stay.
  const Case cases[] = {
      {"modele_ZR.tex", "", shipped},                           // created, its data never written
      {"a.tex", shipped.substr(0, 20), shipped},                // cut in the middle
      {"b.tex", "% mon modèle\n", "% mon modèle\n"},             // the teacher's own: kept
      {"c.tex", std::nullopt, shipped},                         // only its temporary was written
      {"d.tex", shipped + "% ajouté\n", shipped + "% ajouté\n"},  // longer: the teacher's
  };
  for (const auto& c : cases)
    if (c.left) test::write_file(models / c.name, *c.left);
  // The temporary holds just "\documentc", so finishing the interrupted rename would give a broken
  // c.tex; the expected whole file has to be copied again from the resources.
  test::write_file(models / ".c.tex.tmp-a1b2c3", shipped.substr(0, 10));

  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  for (const auto& c : cases) EXPECT_EQ(test::read_file(models / c.name), c.after) << c.name;
  // A second start has nothing to mend.
  auto before = test::snapshot(root);
  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  EXPECT_EQ(test::snapshot(root), before);
}

TEST(CreateDefaultConfig, ConfigFolderOfAnotherNameAndTrailingSeparator) {
  test::WorkspaceEnv w;
  // With the trailing slash, parent_path() gives the reglages folder itself instead of base, and
  // the working folders would land inside it. The last check of this test guards against that.
  ASSERT_TRUE(shared::create_default_config((w.tmp / "base" / "reglages").string() + "/"));
  EXPECT_TRUE(fs::exists(w.tmp / "base" / "reglages" / "settings-paths.json"));
  EXPECT_TRUE(fs::is_directory(w.tmp / "base" / "inputs"));
  EXPECT_FALSE(fs::exists(w.tmp / "base" / "reglages" / "inputs"));
}

TEST(CreateDefaultConfig, FailuresAndTheirTexts) {
  test::WorkspaceEnv w;
  test::write_file(w.tmp / "file", "x");
  // The parent of the configuration folder is a regular file, so creating the folder fails for any
  // user.
  auto r = shared::create_default_config((w.tmp / "file" / "config").string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Impossible de créer le dossier config : ")) << r.error();

  // A folder that exists but where nothing can be created, even by root.
  r = shared::create_default_config("/proc/self/fdinfo");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur de création de settings-paths.json : ")) << r.error();
}

TEST(CreateDefaultConfig, WithoutResourceFolderCopiesNothing) {
  test::WorkspaceEnv w;
  const fs::path root = w.tmp / ".zrgen";
  ASSERT_TRUE(shared::create_default_config((root / "config").string()));
  // is_empty throws on a missing path, so this also shows that the folders are made when there is
  // nothing to put in them.
  EXPECT_TRUE(fs::is_empty(root / "resources" / "templates"));
  EXPECT_TRUE(fs::is_empty(root / "images" / "Fonctionnelles"));
}

// Files are taken from the candidate folders in order, and a name already found is not replaced:
// a.tex comes from templates, while b.tex, which only resources/templates has, is still added.
// Only regular files directly in a candidate count, so sub.tex (a folder) and sub/deep.tex are
// skipped.
TEST(CreateDefaultConfig, CopiesEveryGroupFromItsCandidates) {
  test::WorkspaceEnv w;
  const fs::path R = w.tmp / "share" / "vizaravu";
  test::write_file(R / "templates" / "modele_ZR.tex", "model");
  // The extension matches in either case, and the copy keeps the name as it was written.
  test::write_file(R / "templates" / "EXTRA.TEX", "extra");
  test::write_file(R / "templates" / "notes.txt", "no");
  test::write_file(R / "templates" / "a.tex", "first");
  test::write_file(R / "resources" / "templates" / "a.tex", "second");
  test::write_file(R / "resources" / "templates" / "b.tex", "from second");
  fs::create_directories(R / "templates" / "sub.tex");
  test::write_file(R / "templates" / "sub" / "deep.tex", "no");
  test::write_file(R / "images" / "Fonctionnelles" / "sticker_eclair.png", "png");
  test::write_file(R / "images" / "Fonctionnelles" / "LOGO.PNG", "png");
  // For std::filesystem a name that is only a dot and letters has no extension, so ".png" is not
  // an image.
  test::write_file(R / "images" / "Fonctionnelles" / ".png", "no");
  test::write_file(R / "Assets" / "photo.jpeg", "jpeg");
  test::write_file(R / "Assets" / "photo.gif", "no");
  shared::set_app_resource_dir(R);
  const fs::path root = w.tmp / ".zrgen";
  ASSERT_TRUE(shared::create_default_config((root / "config").string()));

  // Maps each name to its content, so one comparison catches missing files, extra files and a copy
  // from the wrong candidate.
  auto listing = [](const fs::path& d) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(d)) out[e.path().filename().string()] = test::read_file(e.path());
    return out;
  };
  EXPECT_EQ(listing(root / "resources" / "templates"),
            (std::map<std::string, std::string>{
                {"EXTRA.TEX", "extra"}, {"a.tex", "first"}, {"b.tex", "from second"}, {"modele_ZR.tex", "model"}}));
  EXPECT_EQ(listing(root / "images" / "Fonctionnelles"),
            (std::map<std::string, std::string>{{"LOGO.PNG", "png"}, {"sticker_eclair.png", "png"}}));
  EXPECT_EQ(listing(root / "images" / "Assets"), (std::map<std::string, std::string>{{"photo.jpeg", "jpeg"}}));
}

// No pictogram candidate folder exists: the marker file is searched for below R.
TEST(CreateDefaultConfig, FallbackSearchForTheMarkerFile) {
  struct Case {
    // The depth counts the folders between R and the marker: "x/y" is two levels, and the search
    // stops after six. Folders named node_modules, .git or target are not entered, wherever they
    // stand on the way.
    const char* marker_folder;  // below R
    bool found;
  } cases[] = {
      {"x/y", true},
      {"a/b/c/d/e/f", true},     // six levels below R: the deepest examined
      {"a/b/c/d/e/f/g", false},  // seven: too deep
      {"node_modules/m", false},
      {"x/.git", false},
      {"target", false},
  };
  for (const auto& c : cases) {
    test::WorkspaceEnv w;
    const fs::path R = w.tmp / "R";
    test::write_file(R / c.marker_folder / "sticker_eclair.png", "found");
    // The search looks for the marker's name only, but the other images beside it are copied too;
    // this file shows that.
    test::write_file(R / c.marker_folder / "other.jpg", "other");
    shared::set_app_resource_dir(R);
    const fs::path root = w.tmp / ".zrgen";
    ASSERT_TRUE(shared::create_default_config((root / "config").string()));
    EXPECT_EQ(fs::exists(root / "images" / "Fonctionnelles" / "sticker_eclair.png"), c.found) << c.marker_folder;
    EXPECT_EQ(fs::exists(root / "images" / "Fonctionnelles" / "other.jpg"), c.found) << c.marker_folder;
  }
}

// The resource folder comes first, then its parent, each tried directly and then under
// _up_/.zrgen. The parent of "/" is "/" itself, so the root gives two paths instead of the same
// two twice.
TEST(ResourceFolderCandidates, WithAndWithoutParent) {
  EXPECT_EQ(shared::resource_folder_candidates("/opt/app/res", "images/Assets"),
            (std::vector<fs::path>{"/opt/app/res/images/Assets", "/opt/app/res/_up_/.zrgen/images/Assets",
                                   "/opt/app/images/Assets", "/opt/app/_up_/.zrgen/images/Assets"}));
  EXPECT_EQ(shared::resource_folder_candidates("/", "images/Assets"),
            (std::vector<fs::path>{"/images/Assets", "/_up_/.zrgen/images/Assets"}));
}

}  // namespace
