/*
 * Fills one temporary folder with a plain PDF and the things a reader should turn away, then runs
 * the read, size and copy calls over it. A refusal carries a text and a flag that tells an absent
 * file from one present but refused. The refused copy comes before the accepted one, since both
 * aim at the same target path.
 */
#include "core/util/child_output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

// What a sandboxed child may leave in its output folder instead of a plain file.
TEST(ChildOutput, OnlyARegularFileOfBoundedSizeIsReadOrCopied) {
  test::TempDir tmp;
  const fs::path out = tmp / "out";
  test::write_file(tmp / "prive" / "id_rsa", "CLE");
  test::write_file(out / "serie.pdf", "%PDF-1.5");
  test::write_file(out / "gros.log", std::string(2000, 'x'));
  fs::create_symlink(tmp / "prive" / "id_rsa", out / "lien.pdf");
  // A plain blocking open of a FIFO with no writer waits for one, so a reader that did that would
  // hang here.
  ASSERT_EQ(::mkfifo((out / "tube.log").c_str(), 0600), 0);
  fs::create_directory(out / "dossier.pdf");

  EXPECT_EQ(read_child_output(out / "serie.pdf").value(), "%PDF-1.5");
  EXPECT_EQ(child_output_size(out / "serie.pdf").value(), 8u);
  EXPECT_TRUE(read_child_output(out / "absent.pdf").error().missing);
  struct Case {
    const char* name;
    const char* why;
  } refused[] = {{"lien.pdf", "lien symbolique"}, {"tube.log", "pas un fichier ordinaire"},
                 {"dossier.pdf", "pas un fichier ordinaire"}, {"gros.log", "plus de 1000 octets"}};
  for (const auto& c : refused) {
    auto r = read_child_output(out / c.name, 1000);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().missing);
    EXPECT_EQ(r.error().text, "Sortie de compilation refusée (" + std::string(c.why) + ") : " + (out / c.name).string());
  }
  EXPECT_FALSE(copy_child_output(out / "lien.pdf", tmp / "copie.pdf"));
  EXPECT_FALSE(fs::exists(tmp / "copie.pdf"));
  ASSERT_TRUE(copy_child_output(out / "serie.pdf", tmp / "copie.pdf"));
  EXPECT_EQ(test::read_file(tmp / "copie.pdf"), "%PDF-1.5");
}

}  // namespace
}  // namespace vz::util
