// Reading a named file: regular files only, within a size bound, never blocking on a pipe or device.
#include "core/util/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsRegularFilesAndLinksToThem) {
  test::TempDir tmp;
  test::write_file(tmp / "a.json", "{\"x\":1}");
  fs::create_symlink(tmp / "a.json", tmp / "link.json");
  EXPECT_EQ(read_regular_file(tmp / "a.json"), "{\"x\":1}");
  EXPECT_EQ(read_regular_file(tmp / "link.json"), "{\"x\":1}");
  test::write_file(tmp / "empty", "");
  EXPECT_EQ(read_regular_file(tmp / "empty"), "");
  // Exactly at the bound is fine; one byte more is refused.
  EXPECT_EQ(read_regular_file(tmp / "a.json", 7), "{\"x\":1}");
  auto big = read_regular_file(tmp / "a.json", 6);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Fichier trop volumineux (6 octets au plus) : " + (tmp / "a.json").string());
}

// A file only the program writes (its page storage) is read without following a link.
TEST(ReadRegularFile, RefusesALinkWhereNoneIsExpected) {
  test::TempDir tmp;
  test::write_file(tmp / "a.json", "{}");
  fs::create_symlink(tmp / "a.json", tmp / "link.json");
  EXPECT_EQ(read_regular_file(tmp / "a.json", kMaxReadBytes, Links::refuse), "{}");
  auto r = read_regular_file(tmp / "link.json", kMaxReadBytes, Links::refuse);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Lien symbolique refusé : " + (tmp / "link.json").string());
}

TEST(ReadRegularFile, RefusesPipesDevicesSocketsAndFoldersAtOnce) {
  test::TempDir tmp;
  fs::path fifo = tmp / "pipe.sty";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A socket file, as a local service would leave one.
  fs::path sock = tmp / "s.json";
  test::SocketFile socket_file(sock);
  ASSERT_TRUE(socket_file.bound());
  fs::create_symlink("/dev/zero", tmp / "zero.json");
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      // A pipe without a writer would block a plain open for ever.
      {fifo, "Ce chemin ne désigne pas un fichier ordinaire : " + fifo.string()},
      // /dev/zero would never end a plain read.
      {"/dev/zero", "Ce chemin ne désigne pas un fichier ordinaire : /dev/zero"},
      {tmp / "zero.json", "Ce chemin ne désigne pas un fichier ordinaire : " + (tmp / "zero.json").string()},
      {sock, "No such device or address"},  // a socket cannot even be opened: the system's text
      {tmp.path(), "Is a directory"},
      {tmp / "missing.json", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace vz::util
