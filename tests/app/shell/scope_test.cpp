// What the asset routes serve: embedded files, and preview files under the allowed folders.
#include "app/shell/assets.hpp"
#include "app/shell/embedded.hpp"
#include "app/shell/paths.hpp"
#include "tests/support/support.hpp"

#include <gtest/gtest.h>

using namespace vz::shell;

// The expected set of files comes from the ui/dist folder in the source tree, read while the test
// runs. It therefore has to be the same build as the one embedded in the program.
TEST(EmbeddedFiles, ServeTheBuiltFrontEndWithItsTypes) {
  auto index = find_embedded("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  // The query and the fragment are dropped before the lookup, so this address gives the same page
  // as "/".
  EXPECT_EQ(find_embedded("/index.html?x=1#y")->content, index->content);
  auto dist = vz::test::source_dir() / "ui" / "dist";
  if (!embedded::kFallback) {
    // Every built file, byte for byte, and nothing else.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      ++files;
      // The generic form uses forward slashes, as the addresses do: assets/a.js in dist is looked
      // up as "/assets/a.js".
      std::string url = "/" + std::filesystem::relative(e.path(), dist).generic_string();
      auto a = find_embedded(url);
      ASSERT_TRUE(a) << url;
      EXPECT_EQ(a->content, vz::test::read_file(e.path())) << url;
    }
    // Each built file was found above, so equal counts mean that no other path is embedded.
    EXPECT_EQ(embedded_paths().size(), files);
  } else {
    EXPECT_NE(index->content.find("VI-Zaravu"), std::string::npos);
  }
  // The last address would lead to a file that exists if its ".." were resolved. It is still
  // refused, so paths are matched as they are written.
  for (const char* bad : {"/missing.js", "/../CMakeLists.txt", "/assets/../index.html"})
    EXPECT_FALSE(find_embedded(bad)) << bad;
}

// The extension is compared without regard to case, as "a.JS" shows. An unknown extension, or
// none, falls back to application/octet-stream.
TEST(EmbeddedFiles, MimeTypesByExtension) {
  struct Case {
    const char* name;
    const char* mime;
  } cases[] = {{"a.JS", "text/javascript; charset=utf-8"}, {"s.css", "text/css; charset=utf-8"},
               {"i.svg", "image/svg+xml"}, {"p.png", "image/png"}, {"m.json", "application/json"},
               {"f.woff2", "font/woff2"}, {"d.pdf", "application/pdf"}, {"noext", "application/octet-stream"},
               {"x.exe", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.name), c.mime) << c.name;
}

// A path is served only when, decoded and with its links followed, it lies under a root, outside
// the private folders, and names an existing file of a preview type. Each refusal has its own
// text, so the cases also pin down which rule answers.
TEST(PreviewFiles, OnlyExistingFilesUnderTheRoots) {
  vz::test::TempDir root, outside;
  vz::test::write_file(root / "generated/previews/p 1+2.png", "png");
  vz::test::write_file(outside / "secret.txt", "x");
  // The remote control's token folder and workspace pages are never served, whatever their name.
  vz::test::write_file(root / ".zrgen/remote/token.png", "x");
  vz::test::write_file(root / "remote/token.png", "x");
  vz::test::write_file(root / "generated/previews/page.html", "<script>");
  vz::test::write_file(root / "generated/previews/page.svg", "<svg>");
  // By their spelling both links lie under the root, but their targets do not. They are refused
  // only if links are followed before the folder is compared.
  std::filesystem::create_symlink(outside / "secret.txt", root / "generated/leak.txt");
  std::filesystem::create_directory_symlink(outside.path(), root / "dirlink");
  // A root whose name begins like another folder's must not admit its neighbour.
  std::filesystem::path sibling = root.path().string() + "-other";
  vz::test::write_file(sibling / "x.png", "x");
  std::vector<std::filesystem::path> roots{root.path()};
  // Encodes just the two special characters used in these names: "p 1+2.png" becomes
  // "p%201%2B2.png". Slashes stay as they are.
  auto enc = [](const std::filesystem::path& p) {
    std::string out;
    for (char c : p.string()) out += c == ' ' ? std::string("%20") : c == '+' ? std::string("%2B") : std::string(1, c);
    return out;
  };
  auto served = resolve_preview_path(enc(root / "generated/previews/p 1+2.png"), roots);
  ASSERT_TRUE(served) << served.error();
  // The answer is the resolved path, so the expected one is made canonical too; the temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(*served, std::filesystem::canonical(root / "generated/previews/p 1+2.png"));

  // The dot-dot case climbs from generated to the folder above the root, then down into the other
  // one. "%2" is an escape cut short. "%00" decodes to a zero byte, at which a C string would end,
  // leaving "/etc/passwd" without its .png ending.
  struct Case {
    std::string encoded, error;
  } cases[] = {
      {enc(outside / "secret.txt"), "outside the allowed folders"},
      {enc(root / "generated/leak.txt"), "outside the allowed folders"},
      {enc(root / "dirlink/secret.txt"), "outside the allowed folders"},
      {enc(root / "generated/../../" / outside.path().filename() / "secret.txt"), "outside the allowed folders"},
      {enc(sibling / "x.png"), "outside the allowed folders"},
      {enc(root / ".zrgen/remote/token.png"), "outside the allowed folders"},
      {enc(root / "remote/token.png"), "outside the allowed folders"},
      {enc(root / "generated/previews/page.html"), "not a preview file"},
      {enc(root / "generated/previews/page.svg"), "not a preview file"},
      {"generated/previews/x.png", "path must be absolute"},
      {enc(root / "generated"), "not a file"},
      {enc(root / "missing.png"), "not found"},
      {"%2", "bad path"},
      {"", "bad path"},
      {"%2Fetc%2Fpasswd%00.png", "bad path"},
  };
  for (const auto& c : cases) {
    auto r = resolve_preview_path(c.encoded, roots);
    ASSERT_FALSE(r) << c.encoded;
    EXPECT_EQ(r.error(), c.error) << c.encoded;
  }
  // The sibling lies beside the root and belongs to no TempDir, so it is removed by hand.
  std::filesystem::remove_all(sibling);
}

// The same program path is asked about twice. Without a share folder beside bin, the second
// argument comes back as given; once prefix/share/vizaravu exists, it is preferred. The program
// file itself need not exist.
TEST(ResourceFolder, InstalledShareFolderElseTheSourceTree) {
  vz::test::TempDir t;
  std::filesystem::create_directories(t / "prefix/bin");
  EXPECT_EQ(find_resource_dir(t / "prefix/bin/vizaravu", "/src/resources"), "/src/resources");
  std::filesystem::create_directories(t / "prefix/share/vizaravu");
  EXPECT_EQ(find_resource_dir(t / "prefix/bin/vizaravu", "/src/resources"), t / "prefix/share/vizaravu");
}
