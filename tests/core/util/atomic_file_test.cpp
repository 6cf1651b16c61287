#include "core/util/atomic_file.hpp"
#include "core/util/stale_temporaries.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/util/read_file.hpp"
#include "tests/support/support.hpp"

namespace vz::util {
namespace {

namespace fs = std::filesystem;

std::size_t stray_temporaries(const fs::path& target) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    if (is_temporary_name(e.path().filename().string())) ++n;
  return n;
}

TEST(AtomicFile, WritesReplacesAndKeepsTheMode) {
  test::TempDir tmp;
  fs::path p = tmp / "db.json";
  ASSERT_TRUE(write_file_atomic(p, "{}"));
  EXPECT_EQ(test::read_file(p), "{}");
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(p, std::string(100000, 'x')));
  EXPECT_EQ(fs::file_size(p), 100000u);
  struct stat st;
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(stray_temporaries(p), 0u);
  EXPECT_EQ(*read_regular_file(p), std::string(100000, 'x'));
  EXPECT_EQ(read_regular_file(tmp / "none").error(), "No such file or directory");
}

TEST(AtomicFile, FailureLeavesTargetAndNoTemporary) {
  test::TempDir tmp;
  // The target is a non-empty folder: the rename fails; nothing else may change.
  fs::create_directories(tmp / "target" / "inner");
  auto r = write_file_atomic(tmp / "target", "new");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(fs::is_directory(tmp / "target" / "inner"));
  EXPECT_EQ(stray_temporaries(tmp / "target"), 0u);
  EXPECT_FALSE(write_file_atomic(tmp / "missing" / "x.json", "new"));
}

// A writer killed at a random moment leaves the target with the old or the new content, never a mix,
// and at most one temporary (the one it was writing when killed).
// A path that holds a device, a named pipe, a socket or a folder is refused with a French text and
// left as it is: the writer never replaces /dev/zero with a file.
TEST(AtomicFile, OnlyARegularFileOrNothingIsReplaced) {
  test::TempDir dir;
  const fs::path fifo = dir / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "dossier");
  const fs::path sock = dir / "prise";
  test::SocketFile socket_file(sock);
  ASSERT_TRUE(socket_file.bound());
  struct Case {
    fs::path path;
    std::string what;
    fs::file_type type;
  };
  std::vector<Case> cases = {{fifo, "un tube nommé", fs::file_type::fifo},
                             {sock, "une socket", fs::file_type::socket},
                             {dir / "dossier", "un dossier", fs::file_type::directory}};
  // A device of our own (the machine's /dev/zero is not put at stake); where devices cannot be made, none.
  if (::mknod((dir / "zero").c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0)
    cases.push_back({dir / "zero", "un périphérique", fs::file_type::character});
  for (const auto& c : cases) {
    auto w = write_file_atomic(c.path, "modele");
    ASSERT_FALSE(w.has_value()) << c.path;
    EXPECT_EQ(w.error(), "Écriture refusée : " + c.path.string() + " est " + c.what + ", pas un fichier ordinaire");
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.type) << c.path;
  }
  // A link is replaced by the file (its target untouched), a new name is created.
  test::write_file(dir / "cible.txt", "cible");
  fs::create_symlink(dir / "cible.txt", dir / "lien.txt");
  EXPECT_TRUE(write_file_atomic(dir / "lien.txt", "nouveau"));
  EXPECT_EQ(test::read_file(dir / "cible.txt"), "cible");
  EXPECT_TRUE(write_file_atomic(dir / "neuf.txt", "neuf"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find(".tmp-") != std::string::npos; }), 0);
}

TEST(AtomicFile, KilledWriterLeavesOldOrNewContent) {
  test::TempDir tmp;
  fs::path p = tmp / "planning.json";
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_TRUE(write_file_atomic(p, a));
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)write_file_atomic(p, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string got = test::read_file(p);
    EXPECT_TRUE(got == a || got == b) << "round " << round << " size " << got.size();
    std::size_t strays = stray_temporaries(p);
    EXPECT_LE(strays, 1u);
    // Clean what a crash can leave, as a later start-up may do.
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (is_temporary_name(e.path().filename().string())) fs::remove(e.path());
  }
}

TEST(PathLock, SerializesReadModifyWrite) {
  test::TempDir tmp;
  fs::path p = tmp / "counter";
  ASSERT_TRUE(write_file_atomic(p, "0"));
  auto bump = [&](fs::path name) {
    for (int i = 0; i < 200; ++i) {
      PathLock guard = lock_path(name);
      int v = std::stoi(*read_regular_file(p));
      ASSERT_TRUE(write_file_atomic(p, std::to_string(v + 1)));
    }
  };
  // The same file under three spellings shares one lock.
  std::thread t1(bump, p), t2(bump, tmp.path() / "." / "counter"), t3(bump, tmp.path() / "x" / ".." / "counter");
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(test::read_file(p), "600");
  EXPECT_EQ(lock_key(tmp.path() / "x" / ".." / "counter"), lock_key(p));
}

TEST(PathLock, MoveAndEarlyRelease) {
  test::TempDir tmp;
  PathLock a = lock_path(tmp / "f");
  EXPECT_TRUE(a.held());
  PathLock b = std::move(a);
  EXPECT_TRUE(b.held());
  b.release();
  EXPECT_FALSE(b.held());
  PathLock c = lock_path(tmp / "f");  // would block if the first was still held
  PathLock d = lock_path(tmp / "g");
  c = std::move(d);                    // releases f
  PathLock e = lock_path(tmp / "f");
  EXPECT_TRUE(e.held());
}

// A waiter that may be stopped (a background thread at the program's exit) gives up when told,
// whether the holder is a thread of this program or another program, and takes the lock otherwise.
TEST(PathLock, AStoppableWaitGivesUpWhenToldAndTakesTheLockOtherwise) {
  test::TempDir tmp;
  const fs::path p = tmp / "cache";
  for (const bool other_program : {false, true}) {
    SCOPED_TRACE(other_program ? "held by another program" : "held by another thread");
    std::optional<PathLock> in_process;
    int across = -1;
    auto hold = [&] {
      if (other_program) {
        across = ::open(lock_file_path(p).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);  // its own open file
        ASSERT_GE(across, 0);
        ASSERT_EQ(::flock(across, LOCK_EX), 0);
      } else {
        in_process.emplace(lock_path(p));
      }
    };
    auto let_go = [&] {
      if (across >= 0) ::close(across);
      across = -1;
      in_process.reset();
    };
    for (const bool stopped : {true, false}) {
      hold();
      std::atomic<bool> stop{false};
      std::atomic<bool> waiting{true};
      std::optional<PathLock> taken;
      std::thread waiter([&] {
        taken = lock_path_unless_stopped(p, stop);
        waiting = false;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it must still wait: the lock is held
      EXPECT_TRUE(waiting.load());
      if (stopped) stop = true;
      else let_go();
      waiter.join();
      EXPECT_EQ(taken.has_value(), !stopped);
      if (taken) EXPECT_TRUE(taken->held());
      taken.reset();
      let_go();
      // Nothing is left held: a plain lock is taken at once.
      PathLock after = lock_path(p);
      EXPECT_TRUE(after.held());
    }
  }
}

TEST(PathLock, HoldsAcrossProcesses) {
  // Four processes bump one counter: without a lock shared between them, updates get lost.
  test::TempDir tmp;
  fs::path p = tmp / "sub" / "counter";
  fs::create_directories(p.parent_path());
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < 100; ++i) {
        PathLock guard = lock_path(p);
        auto old = read_regular_file(p);
        int v = old ? std::stoi(*old) : 0;
        std::this_thread::yield();
        if (!write_file_atomic(p, std::to_string(v + 1))) ::_exit(1);
      }
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(test::read_file(p), "400");
  // No lock file remains beside the data file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(p.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"counter"});
  EXPECT_EQ(lock_file_path(p), tmp.path() / "sub" / ".counter.lock");
}

TEST(PathLock, AnotherProcessWaitsForTheHolder) {
  test::TempDir tmp;
  fs::path p = tmp / "data.json";
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();  // before the parent locks: the child starts with no lock of its own
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    PathLock guard = lock_path(p);  // blocks until the parent lets go
    (void)!::write(done[1], "x", 1);
    ::_exit(0);
  }
  ::close(done[1]);
  PathLock held = lock_path(p);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  pollfd pf{done[0], POLLIN, 0};
  EXPECT_EQ(::poll(&pf, 1, 300), 0) << "the child took the lock while the parent held it";
  held.release();
  EXPECT_EQ(::poll(&pf, 1, 10000), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {go[0], go[1], done[0]}) ::close(fd);
}

// Every temporary the program writes, and those that earlier versions wrote, is swept once old;
// a fresh one (another instance writing now), a user's file and a link are not.
TEST(AtomicFile, StaleTemporariesOfAKilledRunAreRemovedAndNothingElse) {
  test::TempDir tmp;
  const fs::path dir = tmp / "ws" / "generated" / "5A";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  auto made = [&](const char* target) { return temporary_path(dir / target).filename().string(); };
  struct Case {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      // The writers of today: settings and month files, page storage, the token, Ghostscript's
      // input and output copies of a PDF, page images, captures.
      {made("database_2025_09.json"), true, true},
      {made("page-storage.json"), true, true},
      {made("auth-token"), true, true},
      {made("ZR_15_09_2025_5A.pdf"), true, true},
      {made("serie_page_1.png"), true, true},
      {made("capture.png"), true, true},
      {made("modele.tex"), true, true},
      {".database_2025_09.json.tmp-a1B2c3", true, true},
      // Named like what other programs (or earlier forms) leave, the program does not write them:
      // a teacher's own file of that name stays, however old.
      {".ZR_15_09_2025_5A.pdf.tmp-gs1234-0", true, false},
      {".ZR_15_09_2025_5A.pdf.source-3fa9c1", true, false},
      {".ZR_15_09_2025_5A.pdf.compressed-3fa9c1", true, false},
      {"serie_page_2.png.part-123456", true, false},
      {".capture.png.tmp", true, false},
      {".auth-token.tmp-0123456789abcdef0123456789abcdef", true, false},
      {".import-0123456789abcdef.tmp", true, false},
      {".tmp-a1B2c3", true, false},
      // Not ours, or not abandoned.
      {made("planning.json"), false, false},  // another instance may be writing it now
      {"notes.tmp-a1B2c3", true, false},
      {".planning.json.tmp-abc", true, false},
      {".planning.json.lock", true, false},
      {".notes.tmp", true, false},
      {"planning.json", true, false},
      {"rapport.png.tmp", true, false},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    test::write_file(dir / c.name, "x");
    if (c.old) fs::last_write_time(dir / c.name, old);
    expected += c.removed;
  }
  // A link named like a temporary is not one of ours: neither it nor its target goes.
  test::write_file(tmp / "cible", "garder");
  fs::create_symlink(tmp / "cible", dir / ".lien.json.tmp-q1w2e3");
  EXPECT_EQ(remove_stale_temporaries(tmp / "ws", std::chrono::minutes(15)), expected);
  // What a writer calls its own temporaries is the same form.
  EXPECT_TRUE(is_temporary_of(made("serie_page_1.png"), "serie_page_1.png"));
  EXPECT_FALSE(is_temporary_of(made("serie_page_1.png"), "serie_page_1"));
  EXPECT_FALSE(is_temporary_of(made("serie_page_11.png"), "serie_page_1.png"));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir / ".lien.json.tmp-q1w2e3"));
  EXPECT_EQ(test::read_file(tmp / "cible"), "garder");
  // The depth bound: 1 is the folder's own files.
  test::write_file(tmp / "own" / made("page-storage.json"), "x");
  test::write_file(tmp / "own" / "webview" / made("page-storage.json"), "x");
  for (const auto& e : fs::recursive_directory_iterator(tmp / "own")) fs::last_write_time(e.path(), old);
  EXPECT_EQ(remove_stale_temporaries(tmp / "own", std::chrono::minutes(15), 1), 1u);
}

// Every entry beneath `root` whose name has the form of a temporary.
std::vector<std::string> temporaries_beneath(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (is_temporary_name(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

// A folder on the way to the file is swapped for a link to a folder outside, and back, while the
// file is written again and again: each write lands in the folder that was checked or is refused;
// nothing reaches the outside folder and no temporary stays anywhere.
TEST(AtomicFile, AFolderSwappedForALinkIsNeverWrittenThrough) {
  test::TempDir tmp;
  const fs::path root = tmp / "ws" / "inputs";
  const fs::path race = root / "5eme" / "Race";
  const fs::path aside = root / "5eme" / ".Race-aside";
  const fs::path outside = tmp / "outside";
  fs::create_directories(race);
  fs::create_directories(outside);
  std::atomic<bool> stop{false};
  std::atomic<int> flips{0};
  std::thread flipper([&] {
    while (!stop.load()) {
      if (::rename(race.c_str(), aside.c_str()) != 0) continue;
      (void)::symlink(outside.c_str(), race.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      ::unlink(race.c_str());
      (void)::rename(aside.c_str(), race.c_str());
      flips.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const std::vector<fs::path> within{root};
  int written = 0, refused = 0;
  for (int i = 0; i < 3000 && (i < 200 || flips.load() < 20); ++i) {
    auto r = write_file_atomic(race / "race.sty", "\\def\\a{" + std::to_string(i) + "}", {.durable = false, .within = within});
    if (r) {
      ++written;
    } else {
      ++refused;
      EXPECT_TRUE(r.error().ends_with("est un lien symbolique") || r.error() == "No such file or directory") << r.error();
    }
  }
  stop = true;
  flipper.join();
  ASSERT_GT(flips.load(), 0);
  EXPECT_GT(written, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 0) << "written through the link";
  EXPECT_EQ(temporaries_beneath(tmp.path()), std::vector<std::string>{});
}

// The links the writer follows: one that leads to another folder of `within` (a level folder
// linked to a second template folder), or any link above the checked folder; never one below it
// that leads out.
TEST(AtomicFile, ALinkOnTheWayIsFollowedOnlyIntoACheckedFolder) {
  test::TempDir tmp;
  const fs::path bank = tmp / "bank", own = tmp / "own", outside = tmp / "outside";
  for (const auto& d : {bank, own / "6eme", outside}) fs::create_directories(d);
  fs::create_symlink(own / "6eme", bank / "6eme");
  fs::create_symlink(outside, bank / "dehors");
  fs::create_symlink(bank, tmp / "bank-link");
  struct Case {
    fs::path file;
    std::vector<fs::path> within;
    bool written;
  } cases[] = {
      {bank / "6eme" / "a.sty", {bank, own}, true},
      {bank / "6eme" / "b.sty", {bank}, false},
      {bank / "dehors" / "c.sty", {bank, own}, false},
      {tmp / "bank-link" / "d.sty", {tmp / "bank-link"}, true},
      {bank / "dehors" / "e.sty", {}, true},  // nothing checked: the folder as named
  };
  for (const auto& c : cases) {
    auto r = write_file_atomic(c.file, "x", {.within = c.within});
    EXPECT_EQ(r.has_value(), c.written) << c.file << ": " << (r ? "" : r.error());
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("Écriture refusée : ") && r.error().ends_with(" est un lien symbolique")) << r.error();
    }
  }
  EXPECT_TRUE(fs::exists(own / "6eme" / "a.sty"));
  EXPECT_FALSE(fs::exists(outside / "c.sty"));
  EXPECT_EQ(temporaries_beneath(tmp.path()), std::vector<std::string>{});
}

// A program killed while it holds its working folders leaves them; the next sweep removes them, and
// only them: the folders a live process holds stay, whoever made them, and so does a folder without
// a lock (an earlier version's) until it is old.
TEST(HeldFolder, TheSweepRemovesTheFoldersOfAKilledProgramOnly) {
  test::TempDir tmp;
  const fs::path runs = tmp / "runs";
  fs::create_directories(runs);
  auto made_by_child = [&](bool killed) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      auto held = HeldFolder::create(runs, "run-");
      if (!held) ::_exit(1);
      test::write_file(held->path() / "serie.aux", std::string(1000, 'a'));
      const std::string name = held->path().filename().string() + "\n";
      (void)!::write(pipe_fds[1], name.data(), name.size());
      for (;;) ::pause();
    }
    ::close(pipe_fds[1]);
    std::string name;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') name += c;
    ::close(pipe_fds[0]);
    if (killed) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return std::pair{name, pid};
  };
  const auto [killed_name, killed_pid] = made_by_child(true);
  const auto [live_name, live_pid] = made_by_child(false);
  ASSERT_FALSE(killed_name.empty());
  ASSERT_FALSE(live_name.empty());
  auto own = HeldFolder::create(runs, "run-");
  ASSERT_TRUE(own);
  // Earlier versions' folders, without a lock: an old one and a fresh one.
  fs::create_directories(runs / "run-ancien");
  fs::last_write_time(runs / "run-ancien", fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::create_directories(runs / "run-recent");
  test::write_file(runs / "notes.txt", "à garder");

  EXPECT_EQ(remove_abandoned_folders(runs, "run-", std::chrono::minutes(10)), 2u);
  EXPECT_FALSE(fs::exists(runs / killed_name));
  EXPECT_FALSE(fs::exists(runs / (killed_name + ".lock")));
  EXPECT_FALSE(fs::exists(runs / "run-ancien"));
  EXPECT_TRUE(fs::exists(runs / live_name / "serie.aux"));
  EXPECT_TRUE(fs::exists(own->path()));
  EXPECT_TRUE(fs::exists(runs / "run-recent"));
  EXPECT_TRUE(fs::exists(runs / "notes.txt"));

  // The live one ends killed too: the next sweep takes it.
  ::kill(live_pid, SIGKILL);
  ::waitpid(live_pid, nullptr, 0);
  EXPECT_EQ(remove_abandoned_folders(runs, "run-", std::chrono::minutes(10)), 1u);
  EXPECT_FALSE(fs::exists(runs / live_name));
  // The owner's own folder goes with it, lock and all.
  const fs::path mine = own->path();
  *own = HeldFolder();
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(mine.native() + ".lock"));
  (void)killed_pid;
}

// A sweep running beside a folder being made never takes that folder: its lock appears already held.
// (Made in place, the lock could be taken by the sweep between its creation and its locking, and the
// fresh folder of a live run removed under it.)
TEST(HeldFolder, ASweepBesideACreationNeverTakesTheNewFolder) {
  test::TempDir tmp;
  const fs::path runs = tmp / "runs";
  fs::create_directories(runs);
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done) remove_abandoned_folders(runs, "run-", std::chrono::minutes(10));
  });
  int failed = 0, lost = 0;
  for (int k = 0; k < 3000; ++k) {
    auto held = HeldFolder::create(runs, "run-");
    if (!held) {
      ++failed;
      continue;
    }
    if (!fs::exists(held->path())) ++lost;
  }
  done = true;
  sweeper.join();
  EXPECT_EQ(failed, 0) << "a creation met the sweep's hold on its lock";
  EXPECT_EQ(lost, 0) << "the sweep removed a folder being made";
  // Nothing is left: neither folders, nor locks, nor staging names.
  EXPECT_TRUE(fs::is_empty(runs));
}

}  // namespace
}  // namespace vz::util
