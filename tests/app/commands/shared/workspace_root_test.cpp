/*
 * Checks how the workspace root is found at start-up, replaced while the program runs, and
 * refused, along with the write probe and the per-user application folder. Each test builds a
 * WorkspaceEnv first, because the active root and the application folder override are state of the
 * whole process; its constructor and destructor reset both around the test. The tests then plant
 * folders, files and links below the temporary folder, set HOME or ZRGEN_ROOT for a scope, and
 * compare the answer, the active root and what is left on disk. Tests that expect a refusal first
 * make "kept" the active root, so that a wrongful replacement shows.
 */
#include "app/commands/shared/workspace_root.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/util/path_check.hpp"
#include "tests/app/commands/shared/workspace_env.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

// One row of the start-up table. An empty `env` leaves ZRGEN_ROOT unset, and an empty `expected`
// means that no root may be found at all.
struct StartupCase {
  const char* name;
  std::optional<const char*> env;       // ZRGEN_ROOT, relative to the temporary folder ("" = as is)
  const char* env_marker;               // sub-folder made inside the ZRGEN_ROOT folder, or nullptr
  // False passes nullopt to the override, which means "there is no application folder". That is
  // not the same as clearing the override, which brings back the real lookup.
  bool app_folder_known;
  std::optional<const char*> expected;  // relative to the temporary folder
};

class StartupRoot : public ::testing::TestWithParam<StartupCase> {};

// The ZRGEN_ROOT folder is created even when the row has no marker, so the fallback in those rows
// comes from the missing marker and not from a missing folder.
TEST_P(StartupRoot, Resolves) {
  const auto& c = GetParam();
  test::WorkspaceEnv w;
  // Declared after `w`, so it is destroyed before the ScopedEnv that `w` holds on the same
  // variable, and the two unwind in reverse order.
  std::optional<test::ScopedEnv> env;
  if (c.env) {
    fs::path p = w.tmp / *c.env;
    fs::create_directories(p);
    if (c.env_marker) fs::create_directories(p / c.env_marker);
    env.emplace("ZRGEN_ROOT", p.string());
  }
  if (!c.app_folder_known) shared::override_application_folder(std::nullopt);
  auto root = shared::resolve_startup_root();
  if (!c.expected) {
    EXPECT_FALSE(root.has_value());
  } else {
    // A fatal check, since the next line dereferences the optional.
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, w.tmp / *c.expected);
  }
}

// A ZRGEN_ROOT folder counts only with a config, inputs or resources folder in it. The row with
// "styles" makes ws/styles, which is no marker, so the answer is app/bin/.zrgen. The row's name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRoot,
    ::testing::Values(StartupCase{"env_with_config", "ws", "config", true, "ws"},
                      StartupCase{"env_with_inputs", "ws", "inputs", true, "ws"},
                      StartupCase{"env_with_resources", "ws", "resources", true, "ws"},
                      StartupCase{"env_without_marker_is_ignored", "ws", nullptr, true, "app/bin/.zrgen"},
                      StartupCase{"env_with_other_folder_only", "ws", "styles", true, "app/bin/.zrgen"},
                      StartupCase{"env_unset", std::nullopt, nullptr, true, "app/bin/.zrgen"},
                      StartupCase{"env_unset_no_application_folder", std::nullopt, nullptr, false, std::nullopt},
                      StartupCase{"env_used_even_without_application_folder", "ws", "config", false, "ws"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceRoot, FallsBackToProfileUntilSetThenFollowsSet) {
  test::WorkspaceEnv w;
  EXPECT_EQ(shared::workspace_root(), w.home / ".zrgen");
  {
    // With neither an active root nor HOME, the fallback is relative to the current directory. The
    // inner scope ends before the next steps, which need HOME again.
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(shared::workspace_root(), fs::path(".") / ".zrgen");
  }
  // The folder "a" does not exist: set_active_root takes the path without the checks and the
  // folder creation that set_zrgen_root performs.
  shared::set_active_root(w.tmp / "a");
  EXPECT_EQ(shared::workspace_root(), w.tmp / "a");
  EXPECT_EQ(shared::get_zrgen_root(), (w.tmp / "a").string());
  ASSERT_TRUE(shared::set_zrgen_root((w.tmp / "b").string()));
  EXPECT_EQ(shared::workspace_root(), w.tmp / "b");
  EXPECT_EQ(shared::get_zrgen_root(), (w.tmp / "b").string());
}

TEST(SetZrgenRoot, RefusalsAndTheirTexts) {
  test::WorkspaceEnv w;
  test::write_file(w.tmp / "file.txt", "x");
  const std::string file = (w.tmp / "file.txt").string();
  // A path below a regular file cannot be created by any user, so this failure does not depend on
  // permissions.
  const std::string under_file = (w.tmp / "file.txt" / "sub").string();
  struct Case {
    std::string input;
    // Only the beginning is compared, because the last case goes on with the system's own error
    // text.
    std::string error_prefix;
  } cases[] = {
      {"", "Le chemin de la racine est vide."},
      {"   \t\n", "Le chemin de la racine est vide."},
      {"\u3000\u00a0", "Le chemin de la racine est vide."},
      {file, "« " + file + " » n'est pas un dossier."},
      {under_file, "Impossible de créer le dossier « " + under_file + " » : "},
  };
  // A known active root, so that each refusal can be shown to leave it in place.
  shared::set_active_root(w.tmp / "kept");
  for (const auto& c : cases) {
    auto r = shared::set_zrgen_root(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
    EXPECT_EQ(shared::workspace_root(), w.tmp / "kept") << "a refused root must not replace the active one";
  }
}

TEST(SetZrgenRoot, StoresTrimmedPathAndCreatesMissingFolders) {
  test::WorkspaceEnv w;
  const fs::path target = w.tmp / "new" / "deep" / ".zrgen";
  // Two spaces in front, a space and a no-break space behind: the blanks are cut from both ends,
  // not only the ASCII ones.
  ASSERT_TRUE(shared::set_zrgen_root("  " + target.string() + " \u00a0"));
  EXPECT_EQ(shared::workspace_root(), target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(target / "config")) << "setting a root does not scaffold it";
  EXPECT_FALSE(fs::exists(target / ".zrgen_write_test"));
}

// The profile folder's .zrgen is refused in every spelling that names it; other folders are not.
TEST(SetZrgenRoot, RefusesTheProfileFoldersRoot) {
  const std::string refusal =
      "En version installée, l'emplacement des données est fixé à côté de l'application et ne peut pas être "
      "votre dossier personnel.";
  test::WorkspaceEnv w;
  fs::create_directories(w.tmp / "elsewhere");
  // A second spelling of the home folder that no comparison of plain text would recognise.
  fs::create_symlink(w.home, w.tmp / "home-link");
  struct Case {
    const char* name;
    // Both states are needed: a comparison by file identity works only on a folder that exists, so
    // relying on it alone would let the rows with false through.
    bool exists;       // $HOME/.zrgen made before the call
    std::string path;  // as the user gives it
    bool refused;
  } cases[] = {
      {"same path", false, (w.home / ".zrgen").string(), true},
      {"same path, existing", true, (w.home / ".zrgen").string(), true},
      {"trailing slash", false, (w.home / ".zrgen").string() + "/", true},
      {"trailing slash, existing", true, (w.home / ".zrgen").string() + "//", true},
      {"through a link to the home folder", true, (w.tmp / "home-link" / ".zrgen").string(), true},
      {"dotted form, existing", true, (w.home / "." / ".zrgen").string(), true},
      {"another name in the home folder", false, (w.home / "VIZaravu").string(), false},
      {"another .zrgen", false, (w.tmp / "elsewhere" / ".zrgen").string(), false},
  };
  for (const auto& c : cases) {
    // Removes what the previous row made, so that `exists` alone decides the state before the
    // call.
    fs::remove_all(w.home / ".zrgen");
    if (c.exists) fs::create_directories(w.home / ".zrgen");
    shared::set_active_root(w.tmp / "kept");
    auto r = shared::set_zrgen_root(c.path);
    if (c.refused) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), refusal) << c.name;
      EXPECT_EQ(shared::workspace_root(), w.tmp / "kept") << c.name;
      // The refusal has to come before the folder is created: a missing .zrgen stays missing and
      // an existing one stays.
      EXPECT_EQ(fs::exists(w.home / ".zrgen"), c.exists) << c.name << ": nothing created";
    } else {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
    }
  }
  // Without a profile folder the check is skipped.
  test::ScopedEnv no_home("HOME", std::nullopt);
  // `w.home` still holds the path although HOME is gone, so this is the same folder that was
  // refused above.
  EXPECT_TRUE(shared::set_zrgen_root((w.home / ".zrgen").string()));
}

// The home folder itself (or a folder holding it) is no workspace, whoever names it: every statement
// compiled would read the user's keys and documents. The page shows why.
TEST(SetZrgenRoot, RefusesTheHomeFolderAndTheFoldersHoldingIt) {
  test::WorkspaceEnv w;
  // Gives the home folder a marker, so that the marker rule alone would accept it as a workspace.
  fs::create_directories(w.home / "config");
  fs::create_symlink(w.home, w.tmp / "home-link");
  test::ScopedEnv env("ZRGEN_ROOT", w.home.string());
  // Compared with an optional holding the home folder, so another root and no root at all both
  // pass.
  EXPECT_NE(shared::resolve_startup_root(), std::optional<fs::path>(w.home)) << "ZRGEN_ROOT opened the home folder";
  // Not in silence: the start-up says why the variable is not used.
  EXPECT_EQ(shared::startup_root_refusal(),
            "ZRGEN_ROOT (" + w.home.string() + ") est ignoré : " + std::string(shared::kHomeWorkspaceRefusal));
  EXPECT_FALSE(shared::looks_like_workspace_root(w.home));
  // The temporary folder and "/" are here because they contain the home folder. Documents does not
  // exist yet, so the form with ".." has to be understood without that folder on disk.
  for (const std::string& path : {w.home.string(), w.home.string() + "/", (w.tmp / "home-link").string(),
                                  (w.home / "Documents" / "..").string(), w.tmp.path().string(), std::string("/")}) {
    shared::set_active_root(w.tmp / "kept");
    auto r = shared::set_zrgen_root(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), shared::kHomeWorkspaceRefusal) << path;
    EXPECT_NE(r.error().find("dossier personnel"), std::string::npos);
    EXPECT_EQ(shared::workspace_root(), w.tmp / "kept") << path;
  }
  // The refusal covers the home folder and what lies above it, not the folders inside it.
  for (const fs::path& fine : {w.home / "VIZaravu", w.home / "Documents"}) EXPECT_TRUE(shared::set_zrgen_root(fine.string())) << fine;
}

// ZRGEN_ROOT naming the profile's .zrgen is the user's own choice: the page's start-up (which sets
// the root it found) and "J'ai déjà un dossier" accept it; another spelling of it too. Only that
// folder is let through: with ZRGEN_ROOT naming another one, the profile's .zrgen stays refused.
TEST(SetZrgenRoot, AcceptsTheProfileRootThatZrgenRootNames) {
  test::WorkspaceEnv w;
  // The marker folder is what makes resolve_startup_root accept the variable below.
  fs::create_directories(w.home / ".zrgen" / "config");
  {
    test::ScopedEnv env("ZRGEN_ROOT", (w.home / ".zrgen").string());
    ASSERT_EQ(shared::resolve_startup_root(), w.home / ".zrgen");
    for (const std::string& spelling : {(w.home / ".zrgen").string(), (w.home / ".zrgen").string() + "/"}) {
      shared::set_active_root(w.tmp / "kept");
      auto r = shared::set_zrgen_root(spelling);
      EXPECT_TRUE(r) << spelling << ": " << (r ? "" : r.error());
      // A test for "starts with": rfind from position 0 gives 0 only when the path begins with the
      // expected text, so a kept trailing slash does no harm.
      EXPECT_EQ(util::path_display(shared::workspace_root()).rfind((w.home / ".zrgen").string(), 0), 0u) << spelling;
    }
  }
  fs::create_directories(w.tmp / "other" / "config");
  test::ScopedEnv env("ZRGEN_ROOT", (w.tmp / "other").string());
  // The folder still exists with its marker. Only the value of ZRGEN_ROOT has changed, and that
  // alone turns acceptance into refusal.
  EXPECT_FALSE(shared::set_zrgen_root((w.home / ".zrgen").string()));
}

TEST(ProbeWritable, ProbesWithoutLeavingAnythingOrFollowingLinks) {
  test::WorkspaceEnv w;
  // A missing folder answers false, as does a regular file; the probe does not create the folder
  // it is asked about.
  EXPECT_FALSE(shared::probe_writable(w.tmp / "missing"));
  test::write_file(w.tmp / "f", "x");
  EXPECT_FALSE(shared::probe_writable(w.tmp / "f"));

  EXPECT_TRUE(shared::probe_writable(w.tmp.path()));
  EXPECT_FALSE(fs::exists(w.tmp / ".zrgen_write_test"));

  // A link planted under the probe's name is not written through nor removed.
  fs::create_directories(w.tmp / "trap");
  test::write_file(w.tmp / "victim", "precious");
  fs::create_symlink(w.tmp / "victim", w.tmp / "trap" / ".zrgen_write_test");
  // The name is taken by a link, yet the folder is still found writable: an occupied name must not
  // count as a failure.
  EXPECT_TRUE(shared::probe_writable(w.tmp / "trap"));
  EXPECT_EQ(test::read_file(w.tmp / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(w.tmp / "trap" / ".zrgen_write_test"));

  // A file of the user's that bears the probe's name is neither truncated nor deleted, by the
  // probe itself nor by the commands that probe.
  fs::create_directories(w.tmp / "mine");
  test::write_file(w.tmp / "mine" / ".zrgen_write_test", "user data");
  EXPECT_TRUE(shared::probe_writable(w.tmp / "mine"));
  EXPECT_TRUE(shared::set_zrgen_root((w.tmp / "mine").string()));
  EXPECT_EQ(test::read_file(w.tmp / "mine" / ".zrgen_write_test"), "user data");
  // Counting the entries also catches a probe file left under some other name.
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(w.tmp / "mine")) (void)e, ++entries;
  EXPECT_EQ(entries, 1u) << "no probe left behind";
}

// Where the workspace lives "beside the program": the per-user data folder, never the build tree.
TEST(ApplicationFolder, IsThePerUserDataFolder) {
  test::WorkspaceEnv w;
  // WorkspaceEnv sets an override; without this line the test would read that back instead of the
  // real lookup.
  shared::clear_application_folder_override();
  EXPECT_EQ(shared::application_folder(), w.tmp / "data" / "vi-zaravu");
  {
    test::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(shared::application_folder(), w.home / ".local" / "share" / "vi-zaravu");
  }
  {
    // A relative XDG_DATA_HOME is ignored as if unset, so the workspace cannot depend on the
    // current directory.
    test::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(shared::application_folder(), w.home / ".local" / "share" / "vi-zaravu");
  }
  EXPECT_EQ(shared::resolve_startup_root(), w.tmp / "data" / "vi-zaravu" / ".zrgen");
  {
    test::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv no_home("HOME", std::nullopt);
    // With neither variable there is nothing to build a path from, and the answer is empty rather
    // than a relative folder.
    EXPECT_FALSE(shared::application_folder().has_value());
  }
}

TEST(LooksLikeWorkspaceRoot, FollowsLinksAndNeedsAMarkerFolder) {
  test::WorkspaceEnv w;
  fs::create_directories(w.tmp / "real" / "inputs");
  fs::create_symlink(w.tmp / "real", w.tmp / "link");
  // A regular file named like a marker, to show that the name alone is not enough.
  test::write_file(w.tmp / "filemarker" / "config", "not a folder");
  EXPECT_TRUE(shared::looks_like_workspace_root(w.tmp / "real"));
  EXPECT_TRUE(shared::looks_like_workspace_root(w.tmp / "link"));
  EXPECT_FALSE(shared::looks_like_workspace_root(w.tmp / "filemarker"));
  EXPECT_FALSE(shared::looks_like_workspace_root(w.tmp / "nothing"));
}

}  // namespace
