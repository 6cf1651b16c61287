/*
 * Checks a small text cache kept in memory and mirrored to one JSON file under the user's
 * configuration folder. Each test loads a cache, changes it through the free functions, then
 * compares the file's exact bytes with what the cache answers. A change first takes in what is on
 * disk, then writes the whole file, so several instances can share it. Unreadable files are moved
 * aside instead of lost, and a failed write is reported while memory keeps the change.
 */
#include "app/commands/shared/app_cache.hpp"

#include <gtest/gtest.h>

#include "tests/app/commands/shared/workspace_env.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

// The order of the members matters: file is built from w.xdg, so w has to be declared, and
// therefore constructed, first.
struct AppCacheTest : ::testing::Test {
  test::WorkspaceEnv w;
  fs::path file = w.xdg / "vi-zaravu" / "cache.json";
};

TEST_F(AppCacheTest, FileLivesInTheConfigFolder) {
  EXPECT_EQ(shared::app_cache_path(), file);
  {
    // The environment is removed one step at a time: without XDG_CONFIG_HOME the path falls back
    // to .config under HOME, and without HOME as well to the current folder. Both overrides last
    // until the end of this block.
    test::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(shared::app_cache_path(), w.home / ".config" / "vi-zaravu" / "cache.json");
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(shared::app_cache_path(), fs::path(".") / "vi-zaravu" / "cache.json");
  }
}

TEST_F(AppCacheTest, FourOperationsWriteThrough) {
  auto cache = shared::load_app_cache();
  EXPECT_FALSE(shared::cache_get(*cache, "k"));

  ASSERT_TRUE(shared::cache_set(*cache, "a9", "x"));
  EXPECT_EQ(test::read_file(file), "{\n  \"a9\": \"x\"\n}");
  ASSERT_TRUE(shared::cache_set(*cache, "a10", "é"));
  ASSERT_TRUE(shared::cache_set(*cache, "B", ""));
  ASSERT_TRUE(shared::cache_set(*cache, "a9", "y"));
  // Keys are in byte order, not in natural order: "B" comes before the lower-case keys, and "a10"
  // before "a9" because '1' sorts before '9'. Setting "a9" again replaced its value without adding
  // a line.
  EXPECT_EQ(test::read_file(file), "{\n  \"B\": \"\",\n  \"a10\": \"é\",\n  \"a9\": \"y\"\n}");
  EXPECT_EQ(shared::cache_get(*cache, "a9"), "y");

  // A fresh load reads what was written.
  EXPECT_EQ(shared::load_app_cache()->entries(),
            (std::map<std::string, std::string>{{"B", ""}, {"a10", "é"}, {"a9", "y"}}));

  // Deleting a key that is not there is a success, not an error.
  ASSERT_TRUE(shared::cache_delete(*cache, "absent"));
  ASSERT_TRUE(shared::cache_delete(*cache, "B"));
  ASSERT_TRUE(shared::cache_delete(*cache, "a10"));
  ASSERT_TRUE(shared::cache_delete(*cache, "a9"));
  // Deleting the last entry leaves an empty object on disk; only the clear below removes the file
  // itself.
  EXPECT_EQ(test::read_file(file), "{}");

  ASSERT_TRUE(shared::cache_set(*cache, "k", "v"));
  ASSERT_TRUE(shared::cache_clear(*cache));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(shared::cache_get(*cache, "k"));
  ASSERT_TRUE(shared::cache_clear(*cache)) << "clearing without a file succeeds";

  // The folder must exist and be empty, so a temporary file left by one of the writes above would
  // be reported here.
  for (auto& e : fs::directory_iterator(file.parent_path()))
    ADD_FAILURE() << "left behind: " << e.path();
}

// A cache file that does not load gives an empty cache, stays as it is until the next change, and
// is then kept aside instead of being overwritten.
TEST_F(AppCacheTest, MalformedFileIsKeptAside) {
  // Four ways to fail: a value that is not a string, text that is not JSON, an array at the top,
  // and text after the object. The first shows that one wrong value rejects the whole file, since
  // the valid "a" is not kept.
  const char* bad_files[] = {"{\"a\": \"x\", \"n\": 1}", "not json", "[\"a\"]", "{\"a\": \"x\"} trailing"};
  for (const char* bad : bad_files) {
    // Clears the file kept aside in the previous round, which would otherwise hold the name
    // cache.json.broken.
    fs::remove_all(file.parent_path());
    test::write_file(file, bad);
    auto cache = shared::load_app_cache();
    EXPECT_TRUE(cache->entries().empty()) << bad;
    EXPECT_EQ(test::read_file(file), bad);

    ASSERT_TRUE(shared::cache_set(*cache, "k", "v")) << bad;
    EXPECT_EQ(test::read_file(file), "{\n  \"k\": \"v\"\n}");
    EXPECT_EQ(test::read_file(file.parent_path() / "cache.json.broken"), bad);
  }

  // A second broken file does not replace the first one kept aside; a clear keeps it aside too.
  test::write_file(file, "second");
  auto cache = shared::load_app_cache();
  ASSERT_TRUE(shared::cache_clear(*cache));
  EXPECT_FALSE(fs::exists(file));
  // Still the last text of the loop, whose folder was not wiped after its final round; the new one
  // therefore takes the suffix -2.
  EXPECT_EQ(test::read_file(file.parent_path() / "cache.json.broken"), "{\"a\": \"x\"} trailing");
  EXPECT_EQ(test::read_file(file.parent_path() / "cache.json.broken-2"), "second");
}

// Two instances of the program share the file: a change starts from what the other one wrote.
TEST_F(AppCacheTest, TwoInstancesKeepEachOthersEntries) {
  // Both are loaded before the file exists, so each starts empty and can learn of the other's key
  // only by reading the disk again.
  auto first = shared::load_app_cache();
  auto second = shared::load_app_cache();
  ASSERT_TRUE(shared::cache_set(*first, "a", "1"));
  ASSERT_TRUE(shared::cache_set(*second, "b", "2"));
  // Removes nothing, but still brings first up to date: afterwards it answers "b", which only
  // second had set. Writing its old memory instead would have dropped "b" from the file.
  ASSERT_TRUE(shared::cache_delete(*first, "zz"));
  EXPECT_EQ(test::read_file(file), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
  EXPECT_EQ(shared::cache_get(*first, "b"), "2");
}

TEST_F(AppCacheTest, DuplicateKeyKeepsLastValue) {
  test::write_file(file, "{\"k\": \"first\", \"k\": \"last\"}");
  EXPECT_EQ(shared::cache_get(*shared::load_app_cache(), "k"), "last");
}

TEST_F(AppCacheTest, FailedWriteKeepsTheChangeInMemory) {
  // A regular file stands where the cache's folder should be, so the write fails whatever the
  // user's permissions, even for root.
  test::write_file(w.tmp / "blocker", "x");
  shared::AppCache cache(w.tmp / "blocker" / "cache.json");
  auto r = shared::cache_set(cache, "k", "v");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(r.error().starts_with("Lock error"));
  // The error concerns the disk only; the value stays readable for as long as this cache lives.
  EXPECT_EQ(shared::cache_get(cache, "k"), "v");
}

TEST_F(AppCacheTest, PoisonedLock) {
  auto cache = shared::load_app_cache();
  ASSERT_TRUE(shared::cache_set(*cache, "k", "v"));
  cache->poison_for_tests();
  const std::string text = "Lock error: poisoned lock: another task failed inside";
  // A read has no error to return, so a poisoned lock looks like a missing key; the three changes
  // below report the text and leave the file as it was.
  EXPECT_FALSE(shared::cache_get(*cache, "k"));
  EXPECT_EQ(shared::cache_set(*cache, "k", "w").error(), text);
  EXPECT_EQ(shared::cache_delete(*cache, "k").error(), text);
  EXPECT_EQ(shared::cache_clear(*cache).error(), text);
  EXPECT_EQ(test::read_file(file), "{\n  \"k\": \"v\"\n}");
}

}  // namespace
