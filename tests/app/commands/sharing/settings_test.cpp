// The sharing settings commands and the publish folder check, on a temporary configuration folder.
#include <gtest/gtest.h>

#include "app/commands/sharing/sharing.hpp"
#include "workspace.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::sharing_commands;

// Checks that sharing settings survive a trip through settings-sharing.json and that a publish
// folder is judged without being altered. Each test works in its own TempDir, so none depends on
// another. The settings tests pass the folder's path as a string to the get and save commands,
// then compare both the returned value and what is on disk. The folder check runs a table of paths
// through validate_publish_dir, then looks for traces left by its write probe.
TEST(SharingSettingsCommands, MissingFileAnswersDefaultsAndCreatesNothing) {
  test::TempDir dir;
  auto s = get_sharing_settings((dir / "config").string());
  EXPECT_EQ(s, SharingSettings{});
  // The exact text is pinned, so renaming a key, reordering keys or changing a default breaks this
  // test.
  EXPECT_EQ(to_json(s).dump(),
            R"({"zr_sharing_enabled":false,"zr_sharing_publish_dir":"","zr_sharing_mode":"manual",)"
            R"("zr_sharing_publish_time":"06:00","zr_sharing_confirm_before_send":true,"zr_sharing_share_links":{},)"
            R"("zr_sharing_compress":true})");
  EXPECT_FALSE(fs::exists(dir / "config"));
}

TEST(SharingSettingsCommands, SaveCreatesTheFolderAndRoundTrips) {
  test::TempDir dir;
  auto root = (dir / "a" / "b" / "config").string();
  SharingSettings s;
  s.zr_sharing_enabled = true;
  s.zr_sharing_publish_dir = "/home/prof/Drive/Élèves";
  s.zr_sharing_share_links = {{"5A", "https://x"}};
  ASSERT_TRUE(save_sharing_settings(root, s));
  EXPECT_EQ(get_sharing_settings(root), s);
  // The file must hold exactly what settings_file_text gives, byte for byte, accented folder name
  // included.
  EXPECT_EQ(test::read_file(fs::path(root) / "settings-sharing.json"), sharing::settings_file_text(s));
  // Only the document itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST(SharingSettingsCommands, SavingOverADamagedFileKeepsItsValues) {
  test::TempDir dir;
  const auto file = dir / "settings-sharing.json";
  // The JSON is well formed, but compress holds the string "yes" where a boolean belongs.
  const std::string damaged = R"({"zr_sharing_enabled": true, "zr_sharing_publish_dir": "/srv/drive", "zr_sharing_compress": "yes"})";
  test::write_file(file, damaged);
  // The screen reads the defaults and saves them back...
  auto read = get_sharing_settings(dir.path().string());
  // One bad value discards the whole document: enabled is true on disk yet reads as the default
  // false.
  EXPECT_FALSE(read.zr_sharing_enabled);
  ASSERT_TRUE(save_sharing_settings(dir.path().string(), read));
  // ...but the teacher's folder is still on disk.
  EXPECT_EQ(test::read_file(dir / "settings-sharing.json.damaged"), damaged);
  EXPECT_EQ(get_sharing_settings(dir.path().string()), read);
}

TEST(SharingSettingsCommands, FailedRenameLeavesNoTemporaryAndTheOldEntry) {
  test::TempDir dir;
  fs::create_directories(dir / "settings-sharing.json" / "inside");  // a folder cannot be replaced by a file
  // The target name is taken by a non-empty folder, so the save gets as far as the rename and
  // fails there.
  auto r = save_sharing_settings(dir.path().string(), {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur de renommage atomique : ")) << r.error();
  EXPECT_NE(r.error().find("est un dossier, pas un fichier ordinaire"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::exists(dir / "settings-sharing.json" / "inside"));
  // The one entry left is the blocking folder; a leftover temporary file would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ValidatePublishDir, AnswersForEveryKindOfPath) {
  test::TempDir dir;
  test::write_file(dir / "file.pdf", "x");
  fs::create_directories(dir / "ok");
  // The teacher's own files under the names a probe uses: left as they are, the probe takes another name.
  fs::create_directories(dir / "kept");
  test::write_file(dir / "kept" / ".zr_write_test.tmp", "mes notes");
  test::write_file(dir / "kept" / ".zrgen_write_test", "mes notes");
  struct Case {
    std::string path;
    bool exists, writable;
    std::string message;
  } cases[] = {
      {"   ", false, false, "Aucun dossier de publication configuré."},
      {(dir / "none").string(), false, false, "Dossier de publication introuvable — la synchronisation est-elle active ?"},
      {(dir / "file.pdf").string(), true, false, "Le chemin existe mais n'est pas un dossier."},
      {(dir / "ok").string(), true, true, "Accessible."},
      {(dir / "kept").string(), true, true, "Accessible."},
      // A folder that takes no new file (the system's own listing of processes).
      {"/proc", true, false, "Dossier non accessible en écriture : No such file or directory"},
  };
  // An unusable folder is still a successful result carrying a status, so got must hold a value
  // for every row, even the blank path.
  for (const auto& c : cases) {
    auto got = validate_publish_dir(c.path);
    ASSERT_TRUE(got) << c.path << ": " << got.error();
    EXPECT_EQ(to_json(*got).dump(), to_json(PublishDirStatus{c.exists, c.writable, c.message}).dump()) << c.path;
  }
  // The write probe must remove its own file, leaving the folder as empty as before.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ok"), fs::directory_iterator()), 0);
  EXPECT_EQ(test::read_file(dir / "kept" / ".zr_write_test.tmp"), "mes notes");
  EXPECT_EQ(test::read_file(dir / "kept" / ".zrgen_write_test"), "mes notes");
  // Two entries are the two notes written above; a third would be a forgotten probe file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "kept"), fs::directory_iterator()), 2);
  // An empty string is an error, unlike the three spaces in the table, which give a "not
  // configured" status.
  EXPECT_EQ(validate_publish_dir("").error(), "Chemin invalide : Chemin vide");
  // The path leads back to the existing "ok" folder, yet the ".." in it is enough to refuse it.
  EXPECT_EQ(validate_publish_dir((dir / "ok" / ".." / "ok").string()).error(),
            "Chemin invalide : Chemin invalide : traversée de répertoire interdite");
}
