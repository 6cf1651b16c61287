/*
 * Checks the loading and saving of JSON settings documents through a cache shared by the callers.
 * The file name is checked first, then the cache is asked under the text of the joined path, and
 * the disk is read only when it has no answer. A save writes a temporary, renames it over the
 * target and updates the cache, so file and cache hold the same document. Failures come back as
 * exact user texts, which the tests compare, and are not cached.
 */
#include "app/commands/shared/settings.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

const std::string kPrefixSuffix = "Nom de fichier invalide : doit commencer par 'settings-' et finir par '.json'";
const std::string kForbidden = "Nom de fichier invalide : caractères interdits";

// Forbidden characters are looked for before the prefix: "..\settings-x.json" breaks both rules
// and gets the second text. Two dots in a row are refused even without a separator, as in
// "settings-a..json". Nothing is required between the dash and the extension, so "settings-.json"
// passes.
TEST(CheckSettingsFileName, AcceptsOnlySettingsDashJsonWithoutSeparators) {
  struct Case {
    const char* name;
    std::optional<std::string> error;
  } cases[] = {
      {"settings-llm.json", std::nullopt}, {"settings-.json", std::nullopt},  {"llm.json", kPrefixSuffix},
      {"settings-llm.txt", kPrefixSuffix}, {"Settings-llm.json", kPrefixSuffix}, {"", kPrefixSuffix},
      {"settings-a..json", kForbidden},    {"..\\settings-x.json", kForbidden}, {"sub/settings-x.json", kForbidden},
      {"settings-x.json/", kForbidden},
  };
  for (const auto& c : cases) {
    auto r = shared::check_settings_file_name(c.name);
    if (!c.error) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    }
  }
}

TEST(SettingsKey, IsTheTextOfTheJoinedPath) {
  EXPECT_EQ(shared::settings_key("/a/config", "settings-x.json"), "/a/config/settings-x.json");
  // A trailing slash gives the same key, so both spellings of a folder share one cached document.
  EXPECT_EQ(shared::settings_key("/a/config/", "settings-x.json"), "/a/config/settings-x.json");
  // An empty root leaves a bare relative name. The key function does not refuse it; the save does,
  // as the last test shows.
  EXPECT_EQ(shared::settings_key("", "settings-x.json"), "settings-x.json");
}

TEST(SettingsDocuments, LoadsThroughTheCache) {
  test::TempDir d;
  shared::SettingsCache cache;
  const std::string dir = d.path().string();
  const fs::path file = d / "settings-llm.json";

  auto missing = shared::load_settings_file(cache, dir, "settings-llm.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Fichier inexistant : " + file.string());

  // Failures are not cached: the file written since is read.
  test::write_file(file, "{\"b\": 1, \"a\": {\"z\": true, \"y\": null}, \"b\": 2}");
  auto doc = shared::load_settings_file(cache, dir, "settings-llm.json");
  ASSERT_TRUE(doc) << doc.error();
  // Keys come out sorted at both levels, the second "b" replaces the first, and a null value is
  // kept rather than dropped.
  EXPECT_EQ(doc->dump(), R"({"a":{"y":null,"z":true},"b":2})");

  // Once cached, the file is not looked at again.
  test::write_file(file, "{\"changed\": 1}");
  // The document cached by the first load is answered although the file has changed, and below
  // although it is gone. An edit made outside the program is therefore not seen by this cache.
  EXPECT_EQ(shared::load_settings_file(cache, dir, "settings-llm.json")->dump(), doc->dump());
  fs::remove(file);
  EXPECT_EQ(shared::load_settings_file(cache, dir, "settings-llm.json")->dump(), doc->dump());
}

TEST(SettingsDocuments, BadFilesAndTheirTexts) {
  test::TempDir d;
  shared::SettingsCache cache;
  // The first three are readable text that is not one JSON document: a byte order mark, two
  // values, nothing at all. The last has a lone \xE9, which is not valid UTF-8, so it fails as a
  // read error before any parsing. The nlohmann parser skips a byte order mark by itself, so the
  // first row depends on the loader refusing it.
  struct Case {
    const char* name;
    std::string content;
    std::string prefix;
  } cases[] = {
      {"settings-bom.json", "\xEF\xBB\xBF{}", "JSON invalide dans "},
      {"settings-two.json", "{} {}", "JSON invalide dans "},
      {"settings-empty.json", "", "JSON invalide dans "},
      {"settings-latin1.json", "{\"a\": \"caf\xE9\"}", "Erreur de lecture de "},
  };
  for (const auto& c : cases) {
    test::write_file(d / c.name, c.content);
    auto r = shared::load_settings_file(cache, d.path().string(), c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.prefix + (d / c.name).string() + " : ")) << r.error();
  }
  // Loading the same file again gives the error again, this time checked for the position that
  // helps the user find the mistake.
  auto r = shared::load_settings_file(cache, d.path().string(), "settings-two.json");
  EXPECT_NE(r.error().find("line 1 column"), std::string::npos) << r.error();
}

TEST(SettingsDocuments, SavesAtomicallyInPrettyFormAndCaches) {
  test::TempDir d;
  shared::SettingsCache cache;
  // Two levels of missing folders, which the save has to create.
  const fs::path dir = d / "new" / "config";
  auto doc = nlohmann::json::parse(R"({"b": [1, 2.5, "é"], "a": {}, "c": []})");
  ASSERT_TRUE(shared::save_settings_file(cache, dir.string(), "settings-x.json", doc));
  // Two spaces of indent, sorted keys, empty containers on one line, accents written as they are
  // and no final line break.
  EXPECT_EQ(test::read_file(dir / "settings-x.json"),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2.5,\n    \"é\"\n  ],\n  \"c\": []\n}");
  std::vector<std::string> entries;
  for (auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"settings-x.json"});

  // The next load answers from the cache.
  fs::remove(dir / "settings-x.json");
  EXPECT_EQ(*shared::load_settings_file(cache, dir.string(), "settings-x.json"), doc);

  // null is a valid document and must not be confused with a missing one.
  ASSERT_TRUE(shared::save_settings_file(cache, dir.string(), "settings-null.json", nullptr));
  EXPECT_EQ(test::read_file(dir / "settings-null.json"), "null");
  // The first cache would answer from memory; a new one has to read the file.
  shared::SettingsCache fresh;
  EXPECT_TRUE(shared::load_settings_file(fresh, dir.string(), "settings-null.json")->is_null());

  auto bad = shared::save_settings_file(cache, dir.string(), "x.json", doc);
  EXPECT_EQ(bad.error(), kPrefixSuffix);
}

TEST(SettingsDocuments, SaveIntoAnUncreatableFolder) {
  test::TempDir d;
  test::write_file(d / "file", "x");
  shared::SettingsCache cache;
  auto r = shared::save_settings_file(cache, (d / "file" / "config").string(), "settings-x.json", 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Impossible de créer le dossier config : ")) << r.error();
}

// The temporary is written but cannot replace the target (a folder stands at its place): the
// rename's own text, the target untouched, no temporary left.
TEST(SettingsDocuments, FailedRenameSaysSo) {
  test::TempDir d;
  // A regular file cannot be renamed over a folder, so the write succeeds and only the last step
  // fails. The inner folder lets the test see that the target was not emptied.
  fs::create_directories(d / "settings-x.json" / "inside");
  shared::SettingsCache cache;
  auto r = shared::save_settings_file(cache, d.path().string(), "settings-x.json", {{"a", 1}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur de renommage atomique : ")) << r.error();
  EXPECT_TRUE(fs::is_directory(d / "settings-x.json" / "inside"));
  // Counts what is in the folder: the blocking folder alone should be there, so a leftover
  // temporary would make it two.
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(d.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary left behind";
}

TEST(SettingsDocuments, PoisonedLockFailsEveryOperation) {
  test::TempDir d;
  shared::SettingsCache cache;
  // Saved first, so the document is already cached: the load below fails even though its answer is
  // in memory.
  ASSERT_TRUE(shared::save_settings_file(cache, d.path().string(), "settings-x.json", 1));
  cache.poison_for_tests();
  const std::string text = "Lock error: poisoned lock: another task failed inside";
  EXPECT_EQ(shared::load_settings_file(cache, d.path().string(), "settings-x.json").error(), text);
  EXPECT_EQ(shared::save_settings_file(cache, d.path().string(), "settings-x.json", 2).error(), text);
}

// Concurrent saves and loads of one document: no save fails, and afterwards the file holds
// exactly the document that the cache answers.
TEST(SettingsDocuments, ConcurrentSavesLeaveFileAndCacheAgreeing) {
  // Each round has 8 threads making 5 saves each, 40 in all. Several rounds with a new folder and
  // cache give the threads more chances to interleave badly.
  for (int round = 0; round < 5; ++round) {
    test::TempDir d;
    shared::SettingsCache cache;
    const std::string dir = d.path().string();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop goes on changing it while the thread runs; the
      // rest is captured by reference, which holds because the threads are joined before those
      // variables go away.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5; ++i) {
          if (!shared::save_settings_file(cache, dir, "settings-x.json", {{"writer", t}, {"i", i}})) ++failures;
          (void)shared::load_settings_file(cache, dir, "settings-x.json");
        }
      });
    }
    for (auto& th : threads) th.join();
    ASSERT_EQ(failures.load(), 0);
    auto cached = shared::load_settings_file(cache, dir, "settings-x.json");
    ASSERT_TRUE(cached);
    // Which writer comes last is not fixed, so only agreement is checked. If the rename and the
    // cache update were not done as one step, one thread could be last on disk and another last in
    // the cache.
    EXPECT_EQ(nlohmann::json::parse(test::read_file(d / "settings-x.json")), *cached);
    std::size_t others = 0;
    for (auto& e : fs::directory_iterator(d.path())) others += e.path().filename() != "settings-x.json";
    EXPECT_EQ(others, 0u) << "no temporary left behind";
  }
}

}  // namespace

namespace {

// A save never lands in the folder the program was started from.
TEST(SettingsDocuments, AnEmptyConfigRootIsRefusedNotTheCurrentFolder) {
  test::TempDir d;
  const fs::path cwd = fs::current_path();
  // Makes the temporary folder the current one, so that a save which took the empty root as a
  // relative path would write there, where the last check looks.
  fs::current_path(d.path());
  shared::SettingsCache cache;
  auto saved = shared::save_settings_file(cache, "", "settings-x.json", {{"a", 1}});
  // Restored before the first ASSERT, which would return early and leave the later tests in a
  // folder that is about to be deleted.
  fs::current_path(cwd);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Dossier de configuration refusé (Chemin vide)");
  EXPECT_FALSE(fs::exists(d / "settings-x.json"));
}

}  // namespace
