/*
 * Checks where configuration folders and workspace roots are looked for, in what order they are
 * answered, and which paths follow from the active root. A WorkspaceEnv comes first in each test
 * and supplies the home and application folders that the searches start from. The tests then add
 * folders, change the active root or an environment variable, and compare the answers, order
 * included.
 */
#include "app/commands/workspace/discovery.hpp"

#include <gtest/gtest.h>

#include "tests/app/commands/shared/workspace_env.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

TEST(ConfigHasSettings, NeedsAnEntryNamedSettingsDashJson) {
  test::WorkspaceEnv w;
  // The prefix settings- and the suffix .json are matched with case, the part between may be
  // empty, and the entry may be a folder. settings.json fails because it has no dash.
  struct Case {
    const char* entry;
    bool folder;
    bool expected;
  } cases[] = {
      {"settings-paths.json", false, true}, {"settings-.json", false, true},  {"settings-x.json", true, true},
      {"Settings-x.json", false, false},    {"settings-x.JSON", false, false}, {"categories.json", false, false},
      {"settings.json", false, false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, or a matching entry from an earlier case would make the later
    // ones true.
    test::TempDir d;
    if (c.folder) fs::create_directories(d / c.entry);
    else test::write_file(d / c.entry, "{}");
    EXPECT_EQ(shared::config_has_settings(d.path()), c.expected) << c.entry;
  }
  EXPECT_FALSE(shared::config_has_settings(w.tmp / "missing"));
}

// Folders are ranked by whether they hold settings, then by search order. The application folder
// is examined first but has just categories.json, so it ends up behind its parent and the profile.
TEST(DiscoverConfig, FoldersWithSettingsFirstThenOthersAndProfileOnce) {
  test::WorkspaceEnv w;
  // Application folder <tmp>/app/bin: examined <tmp>/app/bin, <tmp>/app, <tmp>, and two more ancestors.
  fs::create_directories(w.app_dir / ".zrgen" / "config");
  test::write_file(w.app_dir / ".zrgen" / "config" / "categories.json", "{}");
  test::write_file(w.tmp / "app" / ".zrgen" / "config" / "settings-paths.json", "{}");
  test::write_file(w.home / ".zrgen" / "config" / "settings-llm.json", "{}");
  auto found = shared::discover_config();
  std::vector<std::string> expected = {(w.tmp / "app" / ".zrgen" / "config").string(),
                                       (w.home / ".zrgen" / "config").string(),
                                       (w.app_dir / ".zrgen" / "config").string()};
  EXPECT_EQ(found, expected);

  // The profile folder being one of the examined ancestors: listed once.
  test::ScopedEnv home("HOME", (w.tmp / "app").string());
  found = shared::discover_config();
  expected = {(w.tmp / "app" / ".zrgen" / "config").string(), (w.app_dir / ".zrgen" / "config").string()};
  EXPECT_EQ(found, expected);
}

TEST(DiscoverConfig, NothingAnywhereGivesEmpty) {
  test::WorkspaceEnv w;
  EXPECT_TRUE(shared::discover_config().empty());
  shared::override_application_folder(std::nullopt);
  EXPECT_TRUE(shared::discover_config().empty());
}

TEST(DiscoverZrgenRoots, CandidatesFilteredDeduplicatedAndSorted) {
  test::WorkspaceEnv w;
  // Nothing looks like a root.
  shared::set_active_root(w.tmp / "empty");
  // Being the active root is not enough to be listed.
  EXPECT_TRUE(shared::discover_zrgen_roots().empty());

  // ZRGEN_ROOT names the active root with the same text: one record, from "env".
  const fs::path env_root = w.tmp / "envroot";
  // An inputs folder is enough to be taken for a root, with hasConfig false.
  fs::create_directories(env_root / "inputs");
  shared::set_active_root(env_root);
  {
    test::ScopedEnv env("ZRGEN_ROOT", env_root.string());
    auto roots = shared::discover_zrgen_roots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].source, "env");
    EXPECT_EQ(roots[0].root, env_root.string());
    EXPECT_EQ(roots[0].configDir, (env_root / "config").string());
    EXPECT_FALSE(roots[0].hasConfig);
    EXPECT_TRUE(roots[0].writable);
    // The writable check must not leave its probe file in the folder it examined.
    EXPECT_FALSE(fs::exists(env_root / ".zrgen_write_test"));
  }

  // The active root has settings, the env root and the exe root do not: "active" comes first.
  const fs::path active = w.tmp / "active";
  test::write_file(active / "config" / "settings-paths.json", "{}");
  fs::create_directories(w.app_dir / ".zrgen" / "resources");
  shared::set_active_root(active);
  test::ScopedEnv env("ZRGEN_ROOT", env_root.string());
  auto roots = shared::discover_zrgen_roots();
  ASSERT_EQ(roots.size(), 3u);
  // env beat active for the shared path above, so it ranks earlier as a candidate; active leads
  // here because it has settings.
  EXPECT_EQ(roots[0].source, "active");
  EXPECT_TRUE(roots[0].hasConfig);
  EXPECT_EQ(roots[1].source, "env");
  EXPECT_EQ(roots[2].source, "exe");

  // Comparing the dumped text also checks the field order, which ordered_json keeps.
  EXPECT_EQ(shared::to_json(roots[0]).dump(),
            nlohmann::ordered_json({{"root", active.string()},
                                    {"configDir", (active / "config").string()},
                                    {"hasConfig", true},
                                    {"writable", true},
                                    {"source", "active"}})
                .dump());
}

TEST(ResolveAppPaths, AnswersThirteenPathsAndCreatesFiveFolders) {
  test::WorkspaceEnv w;
  const fs::path r = w.tmp / "fresh";
  shared::set_active_root(r);
  auto p = shared::resolve_app_paths();
  auto j = shared::to_json(p);
  const char* keys[] = {"root",         "config", "inputs", "generated", "previews",   "planning", "templatesTex",
                        "images",       "styles", "remarks", "bugReports", "sticker", "calculatrice"};
  // Keys are collected in iteration order, so the comparison fixes both the thirteen names and
  // their order.
  std::vector<std::string> got_keys;
  for (auto& [k, v] : j.items()) got_keys.push_back(k);
  EXPECT_EQ(got_keys, std::vector<std::string>(std::begin(keys), std::end(keys)));
  EXPECT_EQ(p.root, r.string());
  EXPECT_EQ(p.planning, p.generated);
  EXPECT_EQ(p.previews, (r / "generated" / "previews").string());
  EXPECT_EQ(p.templatesTex, (r / "resources" / "templates").string());
  EXPECT_EQ(p.bugReports, (r / "bug-reports").string());
  EXPECT_EQ(p.sticker, (r / "images" / "Fonctionnelles" / "sticker_eclair.png").string());
  EXPECT_EQ(p.calculatrice, (r / "images" / "Fonctionnelles" / "je_calcule.png").string());
  for (const char* made : {"inputs", "generated", "generated/previews", "remarks", "bug-reports"})
    EXPECT_TRUE(fs::is_directory(r / made)) << made;
  // These are named in the answer but not created: resources is where templatesTex lies, so a
  // caller has to expect that folder to be missing.
  for (const char* not_made : {"config", "resources", "images", "styles"})
    EXPECT_FALSE(fs::exists(r / not_made)) << not_made;
}

}  // namespace
