// The publish queue and history store: loading, capping, failures, and changes that never get lost.
#include <gtest/gtest.h>

#include <thread>

#include "app/commands/sharing/sharing.hpp"
#include "workspace.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::sharing_commands;
using sharing::PublishStatus;

namespace {

// Exercises the queue and history lists that SharingCache keeps as JSON files under a workspace
// root. The tests write those files directly or go through the cache and the publish commands,
// then compare the cache's answers with the bytes on disk. Two rules run through them: a failed or
// refused change leaves the earlier state in place, and the file, not one cache's memory, is what
// instances share. The helper below builds published items that differ only in their id.
PublishQueueItem entry(int n) {
  PublishQueueItem i{"id" + std::to_string(n), "5A", "12_09_2025", "2025-09-12T06:00:00+02:00",
                     PublishStatus::published, {}, {}, {}};
  return i;
}

}  // namespace

TEST(PublishStore, MissingFilesReadEmptyAndAreNotCreated) {
  test::SharingWorkspace w;
  EXPECT_TRUE(get_publish_queue(w.cache).empty());
  EXPECT_TRUE(get_publish_history(w.cache, std::nullopt).empty());
  EXPECT_FALSE(fs::exists(w.root / "publish_queue.json"));
  EXPECT_FALSE(fs::exists(w.root / "publish_history.json"));
  // Cancelling an unknown id answers false and must not write an empty queue file as a side
  // effect.
  EXPECT_EQ(cancel_publish(w.cache, "nope"), false);
  EXPECT_FALSE(fs::exists(w.root / "publish_queue.json"));
}

TEST(PublishStore, HistoryKeepsTheNewestHundredAndLimitsTheAnswer) {
  test::SharingWorkspace w;
  std::vector<PublishQueueItem> many;
  for (int n = 0; n < 120; ++n) many.push_back(entry(n));
  test::write_file(w.root / "publish_history.json", sharing::publish_list_text(many));
  EXPECT_EQ(w.cache.get_history().size(), 120u);  // a longer file reads whole
  // The cap applies on adding, not on reading: 120 entries plus one are cut to 100.
  ASSERT_TRUE(w.cache.add_to_history(entry(999)));
  auto h = w.cache.get_history();
  ASSERT_EQ(h.size(), 100u);
  EXPECT_EQ(h.front().id, "id999");
  // New entries go to the front, so id999 is followed by id0 to id98, and id99 to id119 fall off
  // the end.
  EXPECT_EQ(h.back().id, "id98");
  // With no limit given the answer stops at 10; 0 gives none, and 500 is bounded by the 100
  // stored.
  EXPECT_EQ(get_publish_history(w.cache, std::nullopt).size(), 10u);
  EXPECT_EQ(get_publish_history(w.cache, 0).size(), 0u);
  EXPECT_EQ(get_publish_history(w.cache, 500).size(), 100u);
  EXPECT_EQ(sharing::parse_publish_list(w.file("publish_history.json"))->size(), 100u);
}

TEST(PublishStore, FailedWriteKeepsTheCachedList) {
  test::TempDir dir;
  test::write_file(dir / "blocker", "a file where the root should be");
  // The root would sit below a regular file, so its folder cannot be created and the write fails.
  shared::SharingCache cache([&] { return dir / "blocker" / "root"; });
  auto r = cache.set_queue({entry(1)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Cannot create directory: ")) << r.error();
  // The item that never reached the disk must not show up in the cache either.
  EXPECT_TRUE(cache.get_queue().empty());
}

// Another instance (or a sync tool) that rewrites the file is seen at the next read, without waiting
// for an invalidation.
TEST(PublishStore, OutsideChangesAreSeenAtTheNextRead) {
  test::SharingWorkspace w;
  ASSERT_TRUE(w.cache.add_to_history(entry(1)));
  test::write_file(w.root / "publish_history.json", sharing::publish_list_text({entry(2), entry(3)}));
  // A stale cached list would still give 1 entry here.
  EXPECT_EQ(w.cache.get_history().size(), 2u);
  w.cache.invalidate();
  EXPECT_EQ(w.cache.get_history().size(), 2u);
}

TEST(PublishStore, ADamagedListRefusesChangesAndKeepsItsBytes) {
  test::SharingWorkspace w;
  const std::string damaged = "[{\"id\": \"pending-1\", \"classe\": \"5A\"}, {\"id\": \"half-writ";
  test::write_file(w.root / "publish_queue.json", damaged);
  // Reading treats the cut-off list as empty, but a change must not build on that: saving it would
  // wipe the recoverable items.
  EXPECT_TRUE(w.cache.get_queue().empty());
  auto queued = queue_for_publish(w.cache, "5A", "15_09_2025", "on_date", "06:00");
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error(),
            "La file de publication (publish_queue.json) est illisible : aucune modification tant qu'il n'est pas "
            "réparé ou retiré.");
  EXPECT_EQ(w.file("publish_queue.json"), damaged);
  // Once mended, changes go on.
  test::write_file(w.root / "publish_queue.json", "[]");
  EXPECT_TRUE(queue_for_publish(w.cache, "5A", "15_09_2025", "on_date", "06:00"));
}

TEST(PublishStore, TwoInstancesOnOneWorkspaceLoseNoQueuedItem) {
  test::SharingWorkspace w;
  shared::SharingCache other([&] { return w.root; });  // a second program on the same workspace
  // ASSERT_TRUE returns from the lambda only, so a failure ends that thread's loop and the total
  // below comes up short.
  auto queue_many = [](shared::SharingCache& c, const char* classe) {
    for (int n = 0; n < 40; ++n) ASSERT_TRUE(queue_for_publish(c, classe, "15_09_2025", "on_date", "06:00"));
  };
  // std::thread copies its arguments, so std::ref is needed to hand over the cache itself.
  std::thread a(queue_many, std::ref(w.cache), "5A");
  std::thread b(queue_many, std::ref(other), "4B");
  a.join();
  b.join();
  // 2 threads times 40 items make 80. Without exclusion across the whole read, append and write,
  // one instance would overwrite the other's additions. The 40 identical requests per class also
  // show that duplicates are not merged.
  EXPECT_EQ(sharing::parse_publish_list(w.file("publish_queue.json"))->size(), 80u);
  w.cache.invalidate();
  EXPECT_EQ(w.cache.get_queue().size(), 80u);
}
