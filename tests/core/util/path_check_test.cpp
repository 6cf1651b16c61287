/*
 * Pins down which path strings and bare names are accepted, refused or displayed, using real files
 * in a temporary folder where the disk matters. Refusals are compared with their exact French
 * text, so rewording a message breaks these tests. The checks differ in strictness:
 * validate_path_string, check_file_exists and the name checks refuse "..", while validate_path
 * accepts it and reports on the target. validate_path also tests a folder by way of a probe file,
 * so two tests look at what it leaves on disk.
 */
#include "core/util/path_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/json/writer.hpp"
#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

TEST(PathCheck, ValidatePathString) {
  test::TempDir tmp;
  fs::create_directory(tmp / "Data");
  fs::create_directory_symlink(tmp / "Data", tmp / "link");
  EXPECT_EQ(validate_path_string("").error(), "Chemin vide");
  // Two dots are refused wherever they appear in the text, not just as a whole component:
  // notes..txt climbs nowhere and is still rejected.
  for (const char* bad : {"/data/../x", "/data/notes..txt", "..", "a/.."})
    EXPECT_EQ(validate_path_string(bad).error(), "Chemin invalide : traversée de répertoire interdite") << bad;
  EXPECT_EQ(validate_path_string("foo/bar")->native(), "foo/bar");  // missing: as given, still relative
  // An existing path comes back resolved: the link becomes the Data folder it points to, and the
  // trailing "." disappears. The expected value is canonical too, since the temporary folder may
  // itself be reached through a link.
  auto canon = fs::canonical(tmp.path() / "Data");
  EXPECT_EQ(*validate_path_string((tmp / "link").string()), canon);
  EXPECT_EQ(*validate_path_string((tmp.path() / "Data" / "." ).string()), canon);
}

TEST(PathCheck, NulCharacterIsRefusedEverywhere) {
  // The system cuts a path at its first NUL: ".../nul\0suffix" would name ".../nul".
  test::TempDir tmp;
  // The folder and the file really exist, so a check that let its path be cut at the NUL would
  // find them and wrongly succeed.
  fs::create_directory(tmp / "nul");
  test::write_file(tmp / "addition.sty", "x");
  // The explicit lengths keep the NUL: built from the bare literal, the string would end before
  // it. Here 7 is the NUL plus the six letters of "suffix".
  const std::string dir_nul = (tmp / "nul").string() + std::string("\0suffix", 7);
  const std::string file_nul = (tmp / "addition.sty").string() + std::string("\0.txt", 5);
  // The last input is a lone NUL, which has length 1 and so must not be reported as an empty path.
  for (const std::string& bad : {dir_nul, file_nul, std::string("\0", 1)}) {
    EXPECT_EQ(validate_path_string(bad).error(), "Chemin invalide : caractère nul interdit");
    EXPECT_FALSE(check_file_exists(bad));
    EXPECT_EQ(validate_path(bad).error, "Chemin invalide : caractère nul interdit");
    EXPECT_FALSE(validate_path(bad).exists);
  }
  EXPECT_FALSE(is_safe_name(std::string("6A\0x", 4)));
  // Named for what it is, not as a way out of the folder.
  EXPECT_EQ(check_safe_name(std::string("6A\0x", 4)).error(), "Chemin invalide : caractère nul interdit");
  EXPECT_EQ(check_class_name(std::string("6A\0x", 4)).error(), "Nom de classe invalide : caractère nul interdit");
  // A single separator, without any "..", is enough for the traversal message.
  EXPECT_EQ(check_class_name("6A/x").error(), std::string(kTraversalError));
}

TEST(PathCheck, PathDisplay) {
  EXPECT_EQ(path_display("\\\\?\\C:\\Data"), "C:\\Data");
  EXPECT_EQ(path_display("\\\\?\\UNC\\srv\\share"), "UNC\\srv\\share");
  // Without the backslash that completes the prefix, nothing is stripped.
  EXPECT_EQ(path_display("\\\\?"), "\\\\?");
  EXPECT_EQ(path_display("/home/x"), "/home/x");
  // A name that is not UTF-8 is shown readable (Windows-1252), and that form leads back to it.
  EXPECT_EQ(path_display(fs::path(std::string("/a\xFF"))), "/a\xC3\xBF");
  test::TempDir tmp;
  // Three bytes that are invalid as UTF-8 here: in Windows-1252, E8 is è, 80 is € and FF is ÿ,
  // hence the two-, three- and two-byte sequences expected below.
  const fs::path raw = fs::canonical(tmp.path()) / "Th\xe8me" / "\x80\xff.sty";
  test::write_file(raw, "x");
  EXPECT_EQ(path_display(raw), path_display(raw.parent_path().parent_path()) + "/Th\xC3\xA8me/\xE2\x82\xAC\xC3\xBF.sty");
  // The displayed text names no file on disk byte for byte, so validate_path_string has to map it
  // back to the raw name.
  auto back = validate_path_string(path_display(raw));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, raw);
}

// Arguments follow the field order: exists, writable, can be created, error.
PathValidation pv(bool e, bool w, bool c, std::optional<std::string> err) { return {e, w, c, std::move(err)}; }

TEST(PathCheck, ValidatePath) {
  test::TempDir tmp;
  fs::create_directory(tmp / "dir");
  test::write_file(tmp / "ro.txt", "x");
  ::chmod((tmp / "ro.txt").c_str(), 0444);
  test::write_file(tmp / "rw.txt", "x");
  // For a missing path, the answer depends on its parent. With the trailing slash, the parent must
  // still be "dir", not the missing "dir/new"; the bare file name has no parent part and relies on
  // the working folder being writable.
  struct Case {
    std::string in;
    PathValidation want;
  } cases[] = {
      {"", pv(false, false, false, "Chemin vide")},
      {(tmp / "dir" / "new.json").string(), pv(false, false, true, std::nullopt)},
      {(tmp / "dir" / "new" / "").string(), pv(false, false, true, std::nullopt)},
      {(tmp / "missing" / "new.json").string(), pv(false, false, false, "Le dossier parent n'existe pas")},
      {"notes-that-do-not-exist.json", pv(false, false, true, std::nullopt)},
      {(tmp / "ro.txt").string(), pv(true, false, false, "Pas de permission d'écriture")},
      {(tmp / "rw.txt").string(), pv(true, true, false, std::nullopt)},
      {(tmp / "dir").string(), pv(true, true, false, std::nullopt)},
      {(tmp / "dir" / ".." / "rw.txt").string(), pv(true, true, false, std::nullopt)},  // ".." is not refused here
  };
  for (const auto& c : cases) EXPECT_EQ(validate_path(c.in), c.want) << c.in;
  EXPECT_FALSE(fs::exists(tmp / "dir" / ".zrgen_write_test"));
  EXPECT_EQ(json::to_compact_text(to_json(validate_path(""))),
            R"({"exists":false,"writable":false,"canCreate":false,"error":"Chemin vide"})");
  // An absent error is written as an explicit null, so the key stays in the JSON.
  EXPECT_EQ(json::to_compact_text(to_json(validate_path((tmp / "dir").string()))),
            R"({"exists":true,"writable":true,"canCreate":false,"error":null})");
}

TEST(PathCheck, WriteProbeNeverClobbersOrFollowsLinks) {
  test::TempDir tmp;
  fs::create_directory(tmp / "dir");
  // An existing file of the probe's name is the user's: left untouched.
  test::write_file(tmp / "dir" / ".zrgen_write_test", "keep me");
  // A taken probe name must not make the folder look read-only.
  EXPECT_TRUE(validate_path((tmp / "dir").string()).writable);
  EXPECT_EQ(test::read_file(tmp / "dir" / ".zrgen_write_test"), "keep me");
  // A link of that name pointing elsewhere is not written through.
  fs::create_directory(tmp / "other");
  test::write_file(tmp / "other" / "victim", "original");
  fs::create_directory(tmp / "dir2");
  fs::create_symlink(tmp / "other" / "victim", tmp / "dir2" / ".zrgen_write_test");
  EXPECT_TRUE(validate_path((tmp / "dir2").string()).writable);
  EXPECT_EQ(test::read_file(tmp / "other" / "victim"), "original");
  EXPECT_TRUE(fs::is_symlink(tmp / "dir2" / ".zrgen_write_test"));
  std::size_t entries = 0;
  // Counts whatever is in the folder, so a probe left under another name would show up as a second
  // entry beside the link.
  for (auto& e : fs::directory_iterator(tmp / "dir2")) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // the probe was removed again
}

TEST(PathCheck, CheckFileExists) {
  test::TempDir tmp;
  test::write_file(tmp / "f.txt", "x");
  EXPECT_TRUE(check_file_exists((tmp / "f.txt").string()));
  EXPECT_FALSE(check_file_exists(""));
  EXPECT_FALSE(check_file_exists((tmp / "nope").string()));
  // The folder must exist for the path below to resolve; otherwise false could simply mean a
  // missing component.
  fs::create_directory(tmp / "d");
  EXPECT_FALSE(check_file_exists((tmp / "d" / ".." / "f.txt").string()));  // exists, but holds ".."
}

TEST(PathCheck, SafeNames) {
  // Single dots are fine inside or at the start of a name; only "." alone and doubled dots are
  // refused below.
  for (const char* ok : {"6A", "15_09_2025", "2nde B", "a.b", ".hidden"}) EXPECT_TRUE(is_safe_name(ok)) << ok;
  // The backslash is refused as well, although it is an ordinary file name character on Linux.
  for (const char* bad : {"", ".", "a/b", "a\\b", "..", "../6A", "x..y", "/"}) EXPECT_FALSE(is_safe_name(bad)) << bad;
  EXPECT_EQ(check_safe_name("../6A").error(), "Chemin invalide : traversée de répertoire interdite");
  EXPECT_TRUE(check_safe_name("6A"));
}

}  // namespace
}  // namespace vz::util
