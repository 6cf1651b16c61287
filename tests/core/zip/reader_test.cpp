#include "core/zip/reader.hpp"

#include <gtest/gtest.h>

#include "tests/stubs/zip_writer.hpp"
#include "tests/support/support.hpp"

namespace {

using vz::test::ZipEntrySpec;
using vz::test::ZipMethod;
using vz::test::ZipWriter;
using vz::zip::Archive;

std::string sample_text() {
  std::string s;
  for (int i = 0; i < 4000; ++i) s += "Question " + std::to_string(i) + " : calculer $" + std::to_string(i * 7) + "$\n";
  return s;
}

TEST(ZipReader, ReadsEveryCompressionMethodWithItsChecksum) {
  const std::string text = sample_text();  // > 64 KiB, so several chunks
  for (auto method : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma, ZipMethod::Zstandard,
                      ZipMethod::Xz}) {
    ZipWriter w;
    w.add("banque/6e/fractions.sty", text, method);
    w.add("vide.txt", "", method);
    std::string bytes = w.finish();
    auto a = Archive::open(bytes);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ(a->entry(0).name, "banque/6e/fractions.sty");
    auto got = a->read(0);
    ASSERT_TRUE(got) << vz::zip::method_name(static_cast<std::uint16_t>(method)) << ": " << got.error();
    EXPECT_EQ(*got, text);
    auto empty = a->read(1);
    ASSERT_TRUE(empty) << vz::zip::method_name(static_cast<std::uint16_t>(method)) << ": " << empty.error();
    EXPECT_EQ(*empty, "");
  }
}

TEST(ZipReader, RefusesDamagedOrLyingEntries) {
  const std::string text = sample_text();
  struct Case {
    const char* what;
    ZipEntrySpec spec;
    const char* error;  // part of the message of check() or extract()
  };
  std::vector<Case> cases = {
      {"wrong CRC", {.name = "a", .data = text, .method = 8, .crc_xor = 1}, "somme de contrôle invalide"},
      {"wrong CRC, zstd", {.name = "a", .data = text, .method = 93, .crc_xor = 0x100}, "somme de contrôle invalide"},
      {"declared smaller", {.name = "a", .data = text, .method = 95, .declared_size = 100}, "au-delà de sa taille déclarée"},
      {"declared larger", {.name = "a", .data = text, .method = 12, .declared_size = text.size() + 5}, "au lieu de"},
      {"encrypted", {.name = "a", .data = text, .method = 8, .flags = 0x801}, "entrée chiffrée"},
      {"Deflate64", {.name = "a", .data = text, .method = 9}, "méthode de compression non prise en charge : Deflate64"},
      {"PPMd", {.name = "a", .data = text, .method = 98}, "méthode de compression non prise en charge : PPMd"},
      {"link", {.name = "a", .data = "/etc/passwd", .method = 0, .external_attributes = 0120777u << 16}, "lien symbolique"},
  };
  for (auto& c : cases) {
    ZipWriter w;
    w.add_entry(c.spec);
    std::string bytes = w.finish();
    auto a = Archive::open(bytes);
    ASSERT_TRUE(a) << c.what << ": " << a.error();
    std::size_t chunks = 0;
    auto r = a->extract(0, [&](std::string_view) -> vz::zip::Status {
      ++chunks;
      return {};
    });
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

TEST(ZipReader, CorruptDataFail) {
  ZipWriter w;
  w.add("a", sample_text(), ZipMethod::Deflate);
  std::string bytes = w.finish();
  std::size_t data_at = 30 + 1;  // after the local header and the one-letter name
  bytes[data_at + 10] ^= 0x55;
  bytes[data_at + 11] ^= 0x55;
  auto a = Archive::open(bytes);
  ASSERT_TRUE(a) << a.error();
  EXPECT_FALSE(a->read(0));
}

TEST(ZipReader, OpenRefusesArchivesOverTheLimitsBeforeUnpacking) {
  ZipWriter w;
  for (int i = 0; i < 5; ++i) w.add("f" + std::to_string(i), std::string(1000, 'x'), ZipMethod::Deflate);
  std::string bytes = w.finish();
  struct Case {
    vz::zip::Limits limits;
    const char* error;
  };
  for (auto& c : {Case{{.max_entries = 4}, "trop d'entrées"}, Case{{.max_entry_bytes = 999}, "se décompresse en 1000 octets"},
                  Case{{.max_total_bytes = 4999}, "plus de 4999 octets"}}) {
    auto a = Archive::open(bytes, c.limits);
    ASSERT_FALSE(a) << c.error;
    EXPECT_NE(a.error().find(c.error), std::string::npos) << a.error();
  }
  EXPECT_TRUE(Archive::open(bytes, {.max_entries = 5, .max_entry_bytes = 1000, .max_total_bytes = 5000}));
}

TEST(ZipReader, ABombThatLiesAboutItsSizeStopsAtTheDeclaredSize) {
  // 64 MiB of zeros declared as 1 KiB: the reader stops after 1 KiB instead of unpacking it all.
  ZipWriter w;
  w.add_entry({.name = "bomb", .data = std::string(64u << 20, '\0'), .method = 93, .declared_size = 1024});
  std::string bytes = w.finish();
  auto a = Archive::open(bytes);
  ASSERT_TRUE(a);
  std::uint64_t seen = 0;
  auto r = a->extract(0, [&](std::string_view c) -> vz::zip::Status {
    seen += c.size();
    return {};
  });
  EXPECT_FALSE(r);
  EXPECT_LE(seen, 1024u);
}

TEST(ZipReader, NotAnArchive) {
  for (std::string bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string(100, 'z')}) {
    auto a = Archive::open(bytes);
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().find("fin du répertoire central"), std::string::npos) << a.error();
  }
}

TEST(ZipReader, NamesAreUtf8WithTheFlagElseCodePage437) {
  ZipWriter w;
  w.add_entry({.name = "caf\xc3\xa9.sty", .data = "x", .flags = 0x800});
  w.add_entry({.name = "caf\x82.sty", .data = "x", .flags = 0});
  std::string bytes = w.finish();
  auto a = Archive::open(bytes);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entry(0).name, "caf\xc3\xa9.sty");
  EXPECT_EQ(a->entry(1).name, "caf\xc3\xa9.sty");
}

TEST(ZipReader, SafeRelativePaths) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  std::vector<Case> cases = {
      {"../x", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"a/b/../../../x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"./a/b.txt", "a/b.txt"},
      {"a/../b.txt", "b.txt"},
      {"a\\b\\c.sty", "a/b/c.sty"},
      {"dossier/", "dossier"},
      {"a..b/c", "a..b/c"},
  };
  for (auto& c : cases) EXPECT_EQ(vz::zip::safe_relative_path(c.name), c.path) << c.name;
}

}  // namespace

namespace {

// Archives written by another program (Python's zipfile for stored, Deflate, bzip2 and LZMA; the
// zstd and xz tools for the other two): the formats as others write them, not only as our helper does.
TEST(ZipReader, ReadsArchivesMadeByOtherWriters) {
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "Question 1 : calculer $3+4$\n";
    return s;
  }();
  for (const char* name : {"stored", "deflate", "bzip2", "lzma", "xz", "zstd"}) {
    std::string bytes = vz::test::read_file(vz::test::source_dir() / "fuzz/zip_seeds" / (std::string(name) + ".zip"));
    auto a = vz::zip::Archive::open(bytes);
    ASSERT_TRUE(a) << name << ": " << a.error();
    auto got = a->read(0);
    ASSERT_TRUE(got) << name << ": " << got.error();
    EXPECT_EQ(*got, text) << name;
  }
}

}  // namespace
