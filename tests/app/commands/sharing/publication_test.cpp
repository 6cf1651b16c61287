// Publishing sessions into a temporary "synchronised" folder: choosing the PDFs, at once, when due
// (Paris time, fixed clock), queueing a period, cancelling, rescheduling, undoing, statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>

#include "app/commands/sharing/sharing.hpp"
#include "core/models/series_pdf.hpp"
#include "core/sharing/schedule.hpp"
#include "core/util/time.hpp"
#include "workspace.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::sharing_commands;
using sharing::PublishStatus;

namespace {

// `tz` is a member, so TZ is already set when the constructor's body calls tzset(), which makes
// the C library read it again. The tests that use it declare it before the workspace and the
// clock, since they compare times with Paris offsets such as +02:00.
struct ParisTime {
  test::ScopedEnv tz{"TZ", "Europe/Paris"};
  ParisTime() { tzset(); }
  ~ParisTime() { tzset(); }
};

// The text must be valid RFC 3339: the parsed result is dereferenced without a check.
util::SystemTime at(const char* rfc3339) { return sharing::parse_rfc3339(rfc3339)->instant; }

// Builds an item by position, so the order of the fields in PublishQueueItem matters here. The
// three empty braces leave error, files and targetPath unset. `publish_at` is stored as given,
// which lets tests plant values such as "x" or "tomorrow".
PublishQueueItem queued(std::string id, std::string classe, std::string date, std::string publish_at,
                        PublishStatus status = PublishStatus::pending) {
  return {std::move(id), std::move(classe), std::move(date), std::move(publish_at), status, {}, {}, {}};
}

// Keeps the order of the list, so comparisons with it also check where an item stands in the queue
// or history.
std::vector<std::string> ids(const std::vector<PublishQueueItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// A set, so a file listed twice would go unnoticed; the caller checks the size of the list as
// well.
std::set<std::string> names(const std::vector<std::string>& paths) {
  std::set<std::string> out;
  for (const auto& p : paths) out.insert(fs::path(p).filename().string());
  return out;
}

}  // namespace

// A source must be named kind, date, class, in that order, with the extension in lower case. Of
// the names for 5A, the one without a kind, the one with class and date swapped and the one in
// .PDF are left out, and 5AB is another class. "quiz" and "Quiz" are two kinds, as case counts.
// For "quiz" the _partage file replaces the plain one.
TEST(PublishClassPdfs, ChoosesOnePdfPerKindAndSharedVariantFirst) {
  test::SharingWorkspace w;
  for (const char* n : {"quiz_12_09_2025_5A.pdf", "quiz_12_09_2025_5A_partage.pdf", "Quiz_12_09_2025_5A.pdf",
                        "_12_09_2025_5A.pdf", "quiz_5A_12_09_2025.pdf", "QUIZ_12_09_2025_5A.PDF",
                        "diaporama_12_09_2025_5AB.pdf", "fiche_12_09_2025_5A.pdf"})
    w.pdf("5eme", "2025/09", n, std::string("from 5eme ") + n);
  // The same file name in a second level folder: it must give one published file, not two.
  w.pdf("4eme", "2025/09", "fiche_12_09_2025_5A.pdf", "from 4eme");
  // The database and previews folders are no levels, so neither this PDF nor the next one may
  // appear in the result.
  w.pdf("database", "2025/09", "notes_12_09_2025_5A.pdf");
  w.pdf("previews", "2025/09", "apercu_12_09_2025_5A.pdf");

  auto r = publish_class_pdfs(w.base, w.publish, "5A", "12_09_2025", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names(*r), (std::set<std::string>{"Quiz_12_09_2025_5A.pdf", "quiz_12_09_2025_5A_partage.pdf",
                                              "fiche_12_09_2025_5A.pdf"}));
  EXPECT_EQ(r->size(), 3u);  // the fiche of both level folders is written once
  // The target folder is class, year, month, the last two taken from the date: 12_09_2025 gives
  // 5A/2025/09.
  EXPECT_EQ(fs::path((*r)[0]).parent_path(), w.publish / "5A" / "2025" / "09");
  // Each source was written with its own name as content, so the bytes prove which file was
  // copied.
  EXPECT_EQ(test::read_file(w.publish / "5A/2025/09/quiz_12_09_2025_5A_partage.pdf"),
            "from 5eme quiz_12_09_2025_5A_partage.pdf");
  EXPECT_FALSE(fs::exists(w.publish / "5A/2025/09/quiz_12_09_2025_5A.pdf"));
}

TEST(PublishClassPdfs, RefusesDatesAndClassesThatWouldLeaveThePublishFolder) {
  test::SharingWorkspace w;
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  // With day "12", month ".." and year "..", the source folder would be "../.." below the level. A
  // PDF waits there, so the refusal has to come from the check on the date and not from a source
  // that cannot be found.
  w.pdf("5eme", "../..", "quiz_12_.._.._5A.pdf");  // what the date 12_.._.. would reach
  // The class 6B is well formed and simply has no PDF, which must read differently from an invalid
  // name.
  const std::string missing = "PDF source introuvable pour 6B / 12_09_2025 dans les niveaux de " + w.base;
  struct Case {
    std::string base, classe, date, error;
  } cases[] = {
      {w.base, "5A", "2025-09-12", "Format de date invalide : 2025-09-12"},
      {w.base, "5A", "12_09", "Format de date invalide : 12_09"},
      {w.base, "5A", "12_.._..", "Format de date invalide : 12_.._.."},
      {w.base, "..", "12_09_2025", "Nom de classe invalide : .."},
      {w.base, "5A/../..", "12_09_2025", "Nom de classe invalide : 5A/../.."},
      {w.base, "6B", "12_09_2025", missing},
      {w.base + "-none", "5A", "12_09_2025",
       "PDF source introuvable pour 5A / 12_09_2025 dans les niveaux de " + w.base + "-none"},
  };
  for (const auto& c : cases) {
    auto r = publish_class_pdfs(c.base, w.publish, c.classe, c.date, std::nullopt);
    ASSERT_FALSE(r) << c.classe << " " << c.date;
    EXPECT_EQ(r.error(), c.error);
  }
  // Refusals come before any folder is made: not even an empty class folder is left in the publish
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(w.publish), fs::directory_iterator()), 0);
}

// The publish folder is shared: a link planted on the way (class, year or month folder) is refused,
// nothing is written through it, and the folder it points to stays as it was.
TEST(PublishClassPdfs, RefusesALinkOnTheWayInsideThePublishFolder) {
  test::SharingWorkspace w;
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5Q.pdf");
  test::TempDir victim;
  // The link takes each place in turn, with real folders above it, so every level of the path has
  // to be checked and not only the first or the last.
  for (const fs::path& link : {fs::path("5Q"), fs::path("5Q/2025"), fs::path("5Q/2025/09")}) {
    SCOPED_TRACE(link.string());
    // Clears the previous round. remove_all deletes a link itself and does not enter the folder it
    // points to.
    fs::remove_all(w.publish / "5Q");
    // For "5Q" there is no parent to make; for the other two the real folders above the link must
    // exist first.
    if (link.has_parent_path()) fs::create_directories(fs::path(w.publish) / link.parent_path());
    fs::create_directory_symlink(victim.path(), fs::path(w.publish) / link);
    auto r = publish_class_pdfs(w.base, w.publish, "5Q", "12_09_2025", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Lien refusé dans le dossier de publication : " + (fs::path(w.publish) / link).string());
    EXPECT_TRUE(fs::is_empty(victim.path()));
  }
}

TEST(PublishNow, PublishesIntoTheFolderAndRecordsTheHistory) {
  test::SharingWorkspace w;
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf", "%PDF quiz");
  // A new workspace has sharing switched off, and publish_now must refuse before it looks for
  // PDFs.
  auto off = publish_now(w.cache, "5A", "12_09_2025", w.config, w.base);
  EXPECT_EQ(off.error(), "Le partage n'est pas activé.");

  w.enable();
  auto r = publish_now(w.cache, "5A", "12_09_2025", w.config, w.base);
  ASSERT_TRUE(r) << r.error();
  const auto target = (w.publish / "5A/2025/09/quiz_12_09_2025_5A.pdf").string();
  // Compares the whole text, so the order of the keys and the explicit null for `error` are part
  // of the answer being checked.
  EXPECT_EQ(to_json(*r).dump(), R"({"success":true,"id":")" + r->id + R"(","path":")" + target + R"(","error":null})");
  EXPECT_EQ(test::read_file(target), "%PDF quiz");
  // Read from the file and not from the cache, to show that the entry really reached the disk.
  auto h = sharing::parse_publish_list(w.file("publish_history.json"));
  ASSERT_TRUE(h && h->size() == 1);
  EXPECT_EQ((*h)[0].id, r->id);
  EXPECT_EQ((*h)[0].status, PublishStatus::published);
  EXPECT_EQ((*h)[0].files, std::vector<std::string>{target});
  EXPECT_EQ((*h)[0].targetPath, target);
  EXPECT_TRUE(sharing::parse_rfc3339((*h)[0].publishAt)) << (*h)[0].publishAt;
  // The queue is neither read nor written.
  EXPECT_FALSE(fs::exists(w.root / "publish_queue.json"));

  // A date without a PDF is an error and adds nothing to the history, which still holds the one
  // entry.
  auto none = publish_now(w.cache, "5A", "13_09_2025", w.config, w.base);
  EXPECT_TRUE(none.error().starts_with("PDF source introuvable pour 5A / 13_09_2025")) << none.error();
  EXPECT_EQ(w.cache.get_history().size(), 1u);
  EXPECT_EQ(publish_now(w.cache, "5A", "12_09_2025", w.config, "").error(), "Chemin generated invalide : Chemin vide");
}

TEST(PublishNow, ReportsAHistoryThatCouldNotBeWritten) {
  test::SharingWorkspace w;
  w.enable();
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  // A folder that is not empty stands where the history file should go, so writing it fails
  // whatever the user's rights are.
  fs::create_directories(w.root / "publish_history.json" / "x");
  auto r = publish_now(w.cache, "5A", "12_09_2025", w.config, w.base);
  // The call fails although the PDF has gone out. The text has to say both, because the published
  // file stays in the folder and is not taken back.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("PDF publiés, mais l'historique n'a pas pu être enregistré : Cannot write history file: "))
      << r.error();
  EXPECT_TRUE(fs::exists(w.publish / "5A/2025/09/quiz_12_09_2025_5A.pdf"));
}

TEST(PublishDir, SettingsThatNameNoUsableFolder) {
  struct Case {
    // Blanks count as no folder configured. /tmp/../tmp leads to an ordinary folder but is refused
    // for its "..", before its existence matters. The third has an acceptable form and is simply
    // absent.
    std::string dir, error;
  } cases[] = {
      {"   ", "Aucun dossier de publication configuré."},
      {"/tmp/../tmp", "Dossier de publication invalide : Chemin invalide : traversée de répertoire interdite"},
      {"/nonexistent/drive", "Dossier de publication introuvable — la synchronisation est-elle active ?"},
  };
  for (const auto& c : cases) {
    SharingSettings s;
    s.zr_sharing_publish_dir = c.dir;
    EXPECT_EQ(resolve_publish_dir(s).error(), c.error);
  }
}

// A run takes the pending items whose time has come, records successes in the history and puts
// failures back into the queue with their error. Items that are not due, not pending or have an
// unreadable time stay untouched.
TEST(PendingPublishes, PublishesWhatIsDueAndKeepsFailuresQueued) {
  ParisTime paris;
  test::SharingWorkspace w;
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  w.pdf("5eme", "2025/09", "quiz_13_09_2025_5A.pdf");
  // Around the clock set below, "c" is due to the very instant and "later" one nanosecond after
  // it, so the comparison includes equality and keeps the nanoseconds.
  ASSERT_TRUE(w.cache.set_queue({
      queued("a", "5A", "12_09_2025", "2025-09-12T06:00:00+02:00"),
      queued("b", "6B", "12_09_2025", "2025-09-12T06:00:00+02:00"),  // no PDF: fails
      queued("later", "5A", "13_09_2025", "2025-09-13T06:00:00.000000001+02:00"),
      queued("c", "5A", "13_09_2025", "2025-09-13T06:00:00+02:00"),  // due exactly now
      queued("done", "5A", "12_09_2025", "2025-09-01T06:00:00+02:00", PublishStatus::published),
      queued("bad", "5A", "12_09_2025", "tomorrow"),
  }));
  // 04:00 UTC is 06:00 in Paris, which is still on summer time in September.
  util::FixedClock clock(at("2025-09-13T04:00:00Z"));
  util::ScopedClock use(clock);

  // Sharing off: nothing happens, not even a rewrite of the queue.
  const auto before = w.file("publish_queue.json");
  EXPECT_TRUE(process_pending_publishes(w.cache, w.config, w.base)->empty());
  EXPECT_EQ(w.file("publish_queue.json"), before);

  w.enable();
  auto results = process_pending_publishes(w.cache, w.config, w.base);
  ASSERT_TRUE(results) << results.error();
  // The three are "a", "b" and "c", in the order of the queue; one failure does not stop the items
  // after it.
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ(to_json((*results)[0]).dump(),
            R"({"success":true,"id":"a","path":")" + (w.publish / "5A/2025/09/quiz_12_09_2025_5A.pdf").string() +
                R"(","error":null})");
  EXPECT_EQ(to_json((*results)[1]).dump(),
            R"({"success":false,"id":"b","path":null,"error":"PDF source introuvable pour 6B / 12_09_2025 dans les niveaux de )" +
                w.base + R"("})");
  EXPECT_TRUE((*results)[2].success);

  auto queue = sharing::parse_publish_list(w.file("publish_queue.json"));
  ASSERT_TRUE(queue);
  // "b" was third from being finished but now stands last: failed items go back in after those the
  // run did not touch.
  EXPECT_EQ(ids(*queue), (std::vector<std::string>{"later", "done", "bad", "b"}));
  // Still pending and not failed, so that a later run tries it again.
  EXPECT_EQ(queue->back().status, PublishStatus::pending);
  EXPECT_EQ(queue->back().error, (*results)[1].error);
  auto history = w.cache.get_history();
  // The newest entry comes first: "c" was published after "a".
  EXPECT_EQ(ids(history), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(history[0].publishAt, "2025-09-13T06:00:00+02:00");  // the planned time stays

  // The failed session's PDF appears: the next run publishes it, without its old error.
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_6B.pdf");
  // The clock has not moved, so "b" is the only item due in this second run.
  results = process_pending_publishes(w.cache, w.config, w.base);
  ASSERT_TRUE(results && results->size() == 1 && (*results)[0].success);
  EXPECT_EQ(w.cache.get_history().front().id, "b");
  // The old error must not follow the item into the history once it has been published.
  EXPECT_FALSE(w.cache.get_history().front().error);
  EXPECT_EQ(ids(w.cache.get_queue()), (std::vector<std::string>{"later", "done", "bad"}));
}

// A run works for seconds while the user goes on cancelling and queueing. It must look at the
// queue again before each item and remove only what it handled, instead of writing back the list
// it started with.
TEST(PendingPublishes, ChangesMadeDuringASlowRunAreKept) {
  test::SharingWorkspace w;
  // A Ghostscript that takes its time and then fails: every PDF is copied after a pause.
  test::write_file(w.root / "bin" / "gs", "#!/bin/sh\n[ \"$1\" = --version ] && { echo 10.0; exit 0; }\nsleep 0.5\nexit 1\n");
  fs::permissions(w.root / "bin" / "gs", fs::perms::owner_all);
  test::ScopedEnv path("PATH", (w.root / "bin").string() + ":/usr/bin:/bin");
  // Without compression gs would not be called, and the run would end too soon for the changes
  // below to fall into it.
  w.enable(/*compress=*/true);
  std::vector<PublishQueueItem> due;
  for (int day = 1; day <= 6; ++day) {
    auto date = (day < 10 ? "0" : "") + std::to_string(day) + "_09_2025";
    w.pdf("5eme", "2025/09", "quiz_" + date + "_5A.pdf");
    // A time long past, so all six are due by the real clock.
    due.push_back(queued("due" + std::to_string(day), "5A", date, "2025-09-01T06:00:00+02:00"));
  }
  ASSERT_TRUE(w.cache.set_queue(due));

  // The run goes on a second thread with the same cache, so the calls further down work on the
  // queue while it is in use.
  std::thread run([&] {
    auto r = process_pending_publishes(w.cache, w.config, w.base);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), 5u);  // the cancelled one is not published
  });
  while (w.cache.get_history().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above waits for the first history entry, which shows that the run is under way and
  // records each item as it goes. At half a second of sleep per PDF, the sixth has not been
  // reached yet.
  EXPECT_EQ(cancel_publish(w.cache, "due6"), true);
  std::vector<std::string> added;
  // Sessions of 2030, so the run has no reason to pick them up.
  for (int n = 0; n < 10; ++n) added.push_back(queue_for_publish(w.cache, "4B", "15_09_2030", "on_date", "06:00")->id);
  run.join();

  // The exact list, in order: the due items are gone, the cancelled one did not come back and none
  // of the ten additions was lost.
  EXPECT_EQ(ids(w.cache.get_queue()), added);
  EXPECT_EQ(ids(*sharing::parse_publish_list(w.file("publish_queue.json"))), added);
  EXPECT_EQ(w.cache.get_history().size(), 5u);
  // The cancelled session left no PDF, so the cancel took effect before its turn and not merely in
  // the lists.
  EXPECT_FALSE(fs::exists(w.publish / "5A/2025/09/quiz_06_09_2025_5A.pdf"));
}

// The planned times start as "x", which is no time, so every value that rescheduling computes can
// be told from one it left alone.
TEST(QueueMaintenance, CancelRescheduleUnpublishAndStatistics) {
  ParisTime paris;
  test::SharingWorkspace w;
  util::FixedClock clock(at("2025-09-20T10:00:00Z"));
  util::ScopedClock use(clock);
  auto failed = queued("f", "5A", "15_09_2025", "x");
  failed.error = "Echec";
  ASSERT_TRUE(w.cache.set_queue({queued("p", "5A", "15_09_2025", "x"), failed,
                                 queued("old", "5A", "15_09_2025", "x", PublishStatus::failed)}));

  // Mode manual: nothing is computed or written.
  w.enable();
  const auto before = w.file("publish_queue.json");
  EXPECT_EQ(ids(*reschedule_pending_publishes(w.cache, w.config)), (std::vector<std::string>{"p", "f", "old"}));
  EXPECT_EQ(w.file("publish_queue.json"), before);

  // Starts from the saved settings, so that the publish folder written by enable() is kept.
  sharing::SharingSettings s = get_sharing_settings(w.config);
  s.zr_sharing_mode = "before_date";
  s.zr_sharing_publish_time = "07:00";
  ASSERT_TRUE(save_sharing_settings(w.config, s));
  auto q = reschedule_pending_publishes(w.cache, w.config);
  ASSERT_TRUE(q) << q.error();
  // The day before the session at the set time: 15 September gives 14 September, 07:00, at the
  // summer offset.
  EXPECT_EQ((*q)[0].publishAt, "2025-09-14T07:00:00+02:00");
  // This item carries an error but is still pending, so it gets a new time as well.
  EXPECT_EQ((*q)[1].publishAt, "2025-09-14T07:00:00+02:00");
  // Its status is failed, not pending, so its time is left as it was.
  EXPECT_EQ((*q)[2].publishAt, "x");
  EXPECT_EQ(*sharing::parse_publish_list(w.file("publish_queue.json")), *q);

  // One item planned in the hour skipped in spring: nothing changes at all.
  ASSERT_TRUE(queue_for_publish(w.cache, "5A", "31_03_2025", "on_date", "06:00"));
  // In before_date mode the session of 31 March goes out on 30 March 2025, when clocks in Paris
  // jump from 02:00 to 03:00. The 02:30 set next does not exist on that day.
  const auto planned = w.file("publish_queue.json");
  s.zr_sharing_publish_time = "02:30";
  ASSERT_TRUE(save_sharing_settings(w.config, s));
  // The items of September could be computed, but one failure drops the whole change: the file
  // stays byte for byte as it was.
  EXPECT_EQ(reschedule_pending_publishes(w.cache, w.config).error(),
            "Impossible de convertir la date/heure locale pour 31_03_2025");
  EXPECT_EQ(w.file("publish_queue.json"), planned);

  EXPECT_EQ(cancel_publish(w.cache, "f"), true);  // pending with the error of a failed attempt
  // An item whose status is failed can be cancelled too; an unknown id answers false and is no
  // error.
  EXPECT_EQ(cancel_publish(w.cache, "old"), true);
  EXPECT_EQ(cancel_publish(w.cache, "zz"), false);
  // Four items less the two cancelled: "p" and the session of 31 March remain.
  EXPECT_EQ(w.cache.get_queue().size(), 2u);
}

TEST(Unpublish, DeletesOnlyPdfFilesInsideThePublishFolder) {
  test::SharingWorkspace w;
  w.enable();
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  w.pdf("5eme", "2025/09", "fiche_12_09_2025_5A.pdf");
  auto r = publish_now(w.cache, "5A", "12_09_2025", w.config, w.base);
  ASSERT_TRUE(r) << r.error();
  // A copy of the list, needed after the entry has changed, to look for the files and compare the
  // record.
  const auto published = w.cache.get_history()[0].files;
  ASSERT_EQ(published.size(), 2u);
  fs::remove(published[1]);  // one file already removed by hand

  // The file that is already missing is not an error: the aim, that it be gone, is met.
  EXPECT_EQ(unpublish(w.cache, r->id, w.config), true);
  EXPECT_FALSE(fs::exists(published[0]));
  EXPECT_TRUE(fs::exists(w.publish / "5A/2025/09"));  // folders stay
  EXPECT_EQ(w.cache.get_history()[0].status, PublishStatus::unpublished);
  // The entry keeps its list of files after the withdrawal; only its status changes.
  EXPECT_EQ(w.cache.get_history()[0].files, published);
  EXPECT_EQ(unpublish(w.cache, r->id, w.config), true);  // again: nothing left to delete
  EXPECT_EQ(unpublish(w.cache, "zz", w.config).error(), "Item introuvable dans l'historique : zz");

  // A history file edited by someone else must not delete the teacher's other files.
  test::write_file(w.root / "important.pdf", "keep");
  test::write_file(w.publish / "5A/notes.txt", "keep");
  auto outside = queued("out", "5A", "12_09_2025", "x", PublishStatus::published);
  // The second path begins with the text of the publish folder and leaves it through "..", so
  // comparing beginnings is not enough. The first one lies inside and does not exist, so it is the
  // second that the error must name.
  outside.files = {(w.publish / "5A/2025/09/gone.pdf").string(), (w.publish / "../../important.pdf").string()};
  auto not_pdf = queued("txt", "5A", "12_09_2025", "x", PublishStatus::published);
  // `files` is empty here, so the single targetPath is what gets considered, and it has to pass
  // the same checks.
  not_pdf.targetPath = (w.publish / "5A/notes.txt").string();
  ASSERT_TRUE(w.cache.add_to_history(outside));
  ASSERT_TRUE(w.cache.add_to_history(not_pdf));
  const auto before = w.file("publish_history.json");
  EXPECT_EQ(unpublish(w.cache, "out", w.config).error(),
            "Impossible de supprimer le PDF publié (" + outside.files[1] + ") : fichier hors du dossier de publication");
  // Being inside the publish folder is not sufficient: the file must also be a PDF.
  EXPECT_EQ(unpublish(w.cache, "txt", w.config).error(),
            "Impossible de supprimer le PDF publié (" + *not_pdf.targetPath + ") : seuls les fichiers PDF sont supprimés");
  EXPECT_EQ(test::read_file(w.root / "important.pdf"), "keep");
  EXPECT_EQ(test::read_file(w.publish / "5A/notes.txt"), "keep");
  // A refused withdrawal must not mark the entry as unpublished, so the history file stays
  // identical.
  EXPECT_EQ(w.file("publish_history.json"), before);
}

TEST(SharingStatistics, CountsPublishedEntriesOfTheHistory) {
  ParisTime paris;
  test::SharingWorkspace w;
  util::FixedClock clock(at("2025-09-20T10:00:00Z"));
  util::ScopedClock use(clock);
  // An empty history gives zeros, not an error, and this also fixes the order of the keys.
  EXPECT_EQ(to_json(get_sharing_stats(w.cache)).dump(), R"({"total":0,"classes":0,"thisMonth":0})");
  // Entry "1" falls half an hour before September begins in Paris, and "2" exactly at its start,
  // which is still 31 August in UTC. Entry "4" was withdrawn. Entry "5" has a time that cannot be
  // read.
  for (auto e : {queued("1", "5A", "d", "2025-08-31T23:30:00+02:00", PublishStatus::published),
                 queued("2", "5A", "d", "2025-09-01T00:00:00+02:00", PublishStatus::published),
                 queued("3", "4B", "d", "2025-11-03T06:00:00+01:00", PublishStatus::published),
                 queued("4", "6C", "d", "2025-09-10T06:00:00+02:00", PublishStatus::unpublished),
                 queued("5", "3D", "d", "not a time", PublishStatus::published)})
    ASSERT_TRUE(w.cache.add_to_history(e));
  auto stats = get_sharing_stats(w.cache);
  // Entries 1, 2, 3 and 5: an unreadable time does not keep a published entry out of the total.
  EXPECT_EQ(stats.total, 4u);
  // 5A, counted once for its two entries, then 4B and 3D; the class of the withdrawn entry is left
  // out.
  EXPECT_EQ(stats.classes, 3u);
  // Entries "2" and "3": the one at midnight on 1 September in Paris is included, and so is the
  // one of November. "1" is too early and "5" has no usable time.
  EXPECT_EQ(stats.thisMonth, 2u);
}

TEST(QueuePeriod, QueuesEachCompiledSessionOnceOnItsOwnDate) {
  ParisTime paris;
  test::SharingWorkspace w;
  // Works on a copy of the fixture, so that nothing is written into the shared test data.
  fs::copy(test::fixtures_dir() / "planning" / "base", w.base, fs::copy_options::recursive);
  sharing::SharingSettings s;
  s.zr_sharing_mode = "before_date";  // not consulted: always on the session's date
  s.zr_sharing_publish_time = "07:15";
  ASSERT_TRUE(save_sharing_settings(w.config, s));

  auto first = queue_period_for_publish(w.cache, w.base, w.config, "5A", 0);
  ASSERT_TRUE(first) << first.error();
  // 1 September has two compiled slots: one session to publish.
  EXPECT_EQ(first->compiled, 3u);
  EXPECT_GT(first->totalSessions, first->compiled);
  ASSERT_EQ(first->added.size(), 2u);
  // The second slot of 1 September meets the item just queued for the first, so it counts as
  // already queued: 2 added and 1 already there make the 3 compiled.
  EXPECT_EQ(first->alreadyQueuedOrPublished, 1u);
  EXPECT_EQ(first->added[0].date, "01_09_2025");
  // The day of the session itself, with the time from the settings, although the mode saved above
  // is before_date.
  EXPECT_EQ(first->added[0].publishAt, "2025-09-01T07:15:00+02:00");
  EXPECT_EQ(first->added[1].date, "11_09_2025");
  // The text stops where the first id begins, as that value is generated.
  const std::string head = R"({"totalSessions":21,"compiled":3,"alreadyQueuedOrPublished":1,"added":[{"id":)";
  EXPECT_EQ(to_json(*first).dump().substr(0, head.size()), head);

  // All pending already: nothing added, the file untouched.
  const auto before = w.file("publish_queue.json");
  auto again = queue_period_for_publish(w.cache, w.base, w.config, "5A", 0);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  // On the second call all three slots, and not only the two queued items, are reported as already
  // there.
  EXPECT_EQ(again->alreadyQueuedOrPublished, again->compiled);
  EXPECT_EQ(w.file("publish_queue.json"), before);

  // An unpublished session is queued again; a published one is not.
  auto published = first->added[0];
  published.status = PublishStatus::published;
  auto unpublished = first->added[1];
  unpublished.status = PublishStatus::unpublished;
  // With the queue emptied, the history alone decides what the third call may add.
  ASSERT_TRUE(w.cache.set_queue({}));
  ASSERT_TRUE(w.cache.add_to_history(published));
  ASSERT_TRUE(w.cache.add_to_history(unpublished));
  auto third = queue_period_for_publish(w.cache, w.base, w.config, "5A", 0);
  ASSERT_TRUE(third);
  // 1 September is published and stays out; 11 September was withdrawn, so it may be queued again.
  ASSERT_EQ(third->added.size(), 1u);
  EXPECT_EQ(third->added[0].date, "11_09_2025");

  EXPECT_EQ(queue_period_for_publish(w.cache, "", w.config, "5A", 0).error(), "Chemin invalide : Chemin vide");
  // A class that the planning does not know is an error, not an empty result.
  EXPECT_EQ(queue_period_for_publish(w.cache, w.base, w.config, "9Z", 0).error(), "Classe 9Z introuvable");
}

// Two programs on one workspace: instance B's lists in memory are stale, its runs and cancels read
// the files as they are.
TEST(PublicationWithTwoInstances, TheQueueFileRulesRunsCancelsAndTheHistory) {
  ParisTime paris;
  test::SharingWorkspace w;
  w.enable();
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  w.pdf("5eme", "2025/09", "quiz_13_09_2025_5A.pdf");
  // A second cache over the same folder stands for the other program: its own memory, the same
  // files.
  shared::SharingCache b([&] { return w.root; });
  // 08:00 in Paris on 13 September, so both sessions, planned for 06:00 on the 12th and the 13th,
  // are due.
  util::FixedClock clock(at("2025-09-13T06:00:00Z"));
  util::ScopedClock use(clock);

  auto first = queue_for_publish(w.cache, "5A", "12_09_2025", "on_date", "06:00");
  ASSERT_TRUE(first);
  // This fills B's memory with the first session, which is what makes it stale once A has
  // published.
  EXPECT_EQ(b.get_queue().size(), 1u);  // B has read the queue once
  // A publishes it, then queues another session; B, run after it, publishes only the new one.
  auto ra = process_pending_publishes(w.cache, w.config, w.base);
  ASSERT_TRUE(ra && ra->size() == 1u);
  ASSERT_TRUE(queue_for_publish(w.cache, "5A", "13_09_2025", "on_date", "06:00"));
  auto rb = process_pending_publishes(b, w.config, w.base);
  ASSERT_TRUE(rb) << rb.error();
  // From memory alone B would publish the first session a second time and miss the new one; a
  // single result with another id shows that it read the file.
  ASSERT_EQ(rb->size(), 1u);
  EXPECT_TRUE((*rb)[0].success);
  EXPECT_NE((*rb)[0].id, first->id);
  auto history = sharing::parse_publish_list(w.file("publish_history.json"));
  ASSERT_TRUE(history);
  std::set<std::string> ids;
  for (const auto& h : *history) ids.insert(h.id);
  EXPECT_EQ(history->size(), 2u);
  EXPECT_EQ(ids.size(), 2u);
  // The set above shows that the ids differ; this shows that the entry written by A survived B's
  // write to the same history.
  EXPECT_EQ(std::count_if(history->begin(), history->end(), [&](const auto& h) { return h.id == first->id; }), 1);

  // B's cancel of an item A already published answers false.
  EXPECT_EQ(cancel_publish(b, first->id), false);

  // "Republier" keeps one entry a session, updated.
  ASSERT_TRUE(publish_now(b, "5A", "12_09_2025", w.config, w.base));
  ASSERT_TRUE(publish_now(w.cache, "5A", "12_09_2025", w.config, w.base));
  history = sharing::parse_publish_list(w.file("publish_history.json"));
  ASSERT_TRUE(history);
  // Still two entries after both instances published the same session again: they update the entry
  // and do not add one.
  EXPECT_EQ(history->size(), 2u);
  // The updated entry moves to the front, ahead of the session of the 13th, and keeps the id it
  // had in the queue.
  EXPECT_EQ(history->front().id, first->id);
  EXPECT_EQ(history->front().classe + history->front().date, "5A12_09_2025");
}

// What each instance shows follows the file: a queue changed by the other instance, or by hand,
// is read again at the next call rather than served from memory.
TEST(PublicationWithTwoInstances, EachInstanceShowsTheQueueTheFileHolds) {
  ParisTime paris;
  test::SharingWorkspace w;
  w.enable();
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  w.pdf("5eme", "2025/09", "quiz_13_09_2025_5A.pdf");
  shared::SharingCache b([&] { return w.root; });
  // B reads the queue while it is empty, so a list kept from this call would miss the next change.
  EXPECT_TRUE(b.get_queue().empty());
  ASSERT_TRUE(queue_for_publish(w.cache, "5A", "12_09_2025", "on_date", "06:00"));
  EXPECT_EQ(b.get_queue().size(), 1u);
  ASSERT_TRUE(queue_for_publish(b, "5A", "13_09_2025", "on_date", "06:00"));
  // B added its item to what the file held, so the one queued by A is still there.
  EXPECT_EQ(w.cache.get_queue().size(), 2u);
  // Emptied by hand (a sync tool, an editor), same size class of change: both see it.
  vz::test::write_file(w.root / "publish_queue.json", "[]");
  EXPECT_TRUE(w.cache.get_queue().empty());
  EXPECT_TRUE(b.get_queue().empty());
}

// A session far ahead is not due now.
TEST(PublicationWithTwoInstances, AFarSessionIsNotDueAtOnce) {
  ParisTime paris;
  test::SharingWorkspace w;
  w.enable();
  // The PDF exists, so a publication made too early would succeed and appear in the results
  // instead of failing for want of a source.
  w.pdf("5eme", "2300/12", "quiz_15_12_2300_5A.pdf");
  auto item = queue_for_publish(w.cache, "5A", "15_12_2300", "on_date", "06:00");
  ASSERT_TRUE(item);
  // Nanoseconds since 1970 in 64 signed bits end in the year 2262. A time in 2300 held that way
  // would wrap round into the past and look due at once. The offset is that of winter, +01:00.
  EXPECT_EQ(item->publishAt, "2300-12-15T06:00:00+01:00");
  auto r = process_pending_publishes(w.cache, w.config, w.base);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  // The item is still waiting, so it was neither published nor dropped.
  EXPECT_EQ(w.cache.get_queue().size(), 1u);
}

TEST(Unpublish, WithdrawsFromTheFolderItWasPublishedToAfterTheFolderChanged) {
  test::SharingWorkspace w;
  w.enable();
  w.pdf("5eme", "2025/09", "quiz_12_09_2025_5A.pdf");
  auto r = publish_now(w.cache, "5A", "12_09_2025", w.config, w.base);
  ASSERT_TRUE(r) << r.error();
  // Built before `w.publish` changes, so it goes on naming the file in the first folder.
  const fs::path file = w.publish / "5A/2025/09/quiz_12_09_2025_5A.pdf";
  ASSERT_TRUE(fs::exists(file));
  w.publish = w.dir.path() / "NouveauDrive";
  fs::create_directories(w.publish);
  // Called again after the change of `w.publish`, to make the new folder the configured one.
  w.enable();
  // The file lies outside the folder configured now, so the check on its place must also accept
  // the folder it was published to.
  EXPECT_EQ(unpublish(w.cache, r->id, w.config), true);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(w.cache.get_history()[0].status, PublishStatus::unpublished);
}

// A session of a class of the planning whose series was written again after its PDF was compiled
// ("Forcer", "Tirer à nouveau"): its PDF shows the old questions, and is not published; compiled
// again, it is. A PDF whose log holds LaTeX errors goes out with a notice that says so.
TEST(PublishNow, RefusesAPdfOlderThanItsSeriesAndNamesLatexErrors) {
  test::SharingWorkspace w;
  w.enable();
  const fs::path base = w.base;
  // The class has to be in the planning for its series to be looked up; the other tests publish
  // classes without one.
  nlohmann::json cls = {{"label", "6e B"}, {"level", "6eme"},
                        {"schedule", nlohmann::json::array({{{"day", "jeu"}, {"slot", 1}}})},
                        {"validity", {{"start", "01_12_2026"}, {"end", "18_12_2026"}}}};
  test::write_file(base / "planning.json",
                   nlohmann::json{{"version", 2}, {"classes", {{"6b", cls}}}, {"reuse_rules", nlohmann::json::array()},
                                  {"progressions", nlohmann::json::object()}}
                       .dump(2));
  // Builds in memory the series that a PDF was compiled from, to compute the fingerprint kept with
  // that PDF.
  auto series = [](const std::string& statement) {
    models::QuestionSetJson set;
    set.classe = "6b";
    set.date = "17_12_2026";
    set.questions["question1"] = {"Calcul", statement, "r", "", "", std::nullopt};
    return set;
  };
  // Writes the same question into the month's database file. Its fields must match those in
  // `series`, since the comparison is between the fingerprint of what is stored and the one
  // recorded; only the statement is meant to differ.
  auto store = [&](const std::string& statement) {
    nlohmann::json question = {{"theme", "Calcul"}, {"enonce", statement}, {"reponse", "r"}, {"details", ""}, {"prompt", ""}};
    test::write_file(base / "6eme" / "database" / "database_2026_12.json",
                     nlohmann::json{{"ZR_17_12_2026_6b", {{"classe", "6b"}, {"date", "17_12_2026"},
                                                          {"questions", {{"question1", question}}}}}}
                         .dump(2));
  };
  store("204 \\times 5");
  const fs::path pdf = w.pdf("6eme", "2026/12", "ZR_17_12_2026_6b.pdf", "%PDF old");
  // Plays the part of a compilation: the PDF now carries the fingerprint of the series it shows.
  ASSERT_TRUE(models::record_pdf_series(pdf, models::printed_fingerprint(series("204 \\times 5"))));
  store("938 \\times 2");  // drawn again after the compilation

  const std::string outdated =
      "Le PDF de la séance du 17/12/2026 (6b) ne correspond plus à sa série, modifiée depuis sa compilation : "
      "compilez la séance à nouveau avant de la publier.";
  auto refused = publish_now(w.cache, "6b", "17_12_2026", w.config, w.base);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), outdated);
  // Neither a PDF nor a folder was made, and the refusal leaves no trace in the history.
  EXPECT_TRUE(fs::is_empty(w.publish));
  EXPECT_TRUE(w.cache.get_history().empty());
  // A queued item stays queued with that reason.
  ASSERT_TRUE(w.cache.set_queue({queued("q", "6b", "17_12_2026", "2026-12-01T06:00:00+01:00")}));
  auto run = process_pending_publishes(w.cache, w.config, w.base);
  ASSERT_TRUE(run && run->size() == 1);
  EXPECT_FALSE((*run)[0].success);
  EXPECT_EQ((*run)[0].error, outdated);

  // Compiled again (its record now that of the series as stored), with LaTeX errors in its log.
  test::write_file(pdf, "%PDF new");
  // The record now matches what is stored, so the same session passes the check that refused it
  // above.
  ASSERT_TRUE(models::record_pdf_series(pdf, models::printed_fingerprint(series("938 \\times 2"))));
  // The log sits in the tex folder of the level, by year and month, under the name of the PDF. The
  // line starting with "!" is how LaTeX reports an error.
  test::write_file(base / "6eme" / "tex" / "2026" / "12" / "ZR_17_12_2026_6b.log",
                   "This is LuaHBTeX\n! Undefined control sequence.\nl.12 \\foobarmacro\n");
  auto r = publish_now(w.cache, "6b", "17_12_2026", w.config, w.base);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(w.publish / "6b/2026/12/ZR_17_12_2026_6b.pdf"), "%PDF new");
  // LaTeX errors do not stop the publication: the call succeeds and the notice names the file
  // concerned.
  EXPECT_EQ(to_json(*r)["notice"], "PDF compilé avec des erreurs LaTeX, publié tel quel : ZR_17_12_2026_6b.pdf");
  // A PDF without any record (compiled before records were kept) is published as before.
  fs::remove(models::pdf_series_record(pdf));
  // Without a record there is nothing to compare with the series, so its age is unknown and the
  // PDF goes out.
  EXPECT_TRUE(publish_now(w.cache, "6b", "17_12_2026", w.config, w.base));

  // The history marks what went out once its series is drawn again after the compile.
  ASSERT_TRUE(models::record_pdf_series(pdf, models::printed_fingerprint(series("938 \\times 2"))));
  // Gives the history as the front end gets it. The series are compared only when a base folder is
  // passed, and only for PDFs with a record, which is why the record is written again just above.
  auto listed = [&](std::optional<std::string> base) {
    return history_answer(get_publish_history(w.cache, std::nullopt), base);
  };
  // Guards the loops below, which would pass without checking anything on an empty list.
  ASSERT_FALSE(listed(w.base).empty());
  // An entry that is up to date has no such key at all, rather than one set to false.
  for (const auto& entry : listed(w.base)) EXPECT_FALSE(entry.contains("pdfOutdated")) << entry.dump();
  // Changes only the stored series: the PDF and its record still hold the second statement.
  store("17 \\times 3");
  for (const auto& entry : listed(w.base)) EXPECT_EQ(entry.value("pdfOutdated", false), true) << entry.dump();
  // The same outdated entry without a base folder: the comparison is not made, so no mark is
  // given.
  for (const auto& entry : listed(std::nullopt)) EXPECT_FALSE(entry.contains("pdfOutdated")) << entry.dump();
}
