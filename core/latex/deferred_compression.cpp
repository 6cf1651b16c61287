#include "core/latex/deferred_compression.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <sstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json/reader.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/program_end.hpp"
#include "core/util/read_file.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

auto log() { return util::logger(log_target::kGhostscript); }

// What identifies the uncompressed copy a compression replaces.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const fs::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Compression {
  fs::path program, source, final_pdf;
  bool own_source = true;  // the source is a private copy, removed at the end (not the final PDF)
  std::uint64_t generation = 0;
  Stamp copied;
  std::chrono::steady_clock::time_point due;  // not started before
  std::shared_ptr<CompressionGroup> group;
  std::chrono::steady_clock::time_point queued{std::chrono::steady_clock::now()};
};

// The processors this process may run on (its affinity); none when it cannot be read.
std::optional<cpu_set_t> usable_set() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) == 0) return std::nullopt;
  return set;
}

std::size_t usable_processors() {
  if (auto set = usable_set()) return static_cast<std::size_t>(CPU_COUNT(&*set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The processor time so far of the processors this process may run on, in clock ticks (/proc/stat's
// "cpuN" lines): idle (idle and waiting on the disk) and in all, and how many processors were read.
// None when it cannot be read.
struct CpuTimes {
  std::uint64_t idle = 0, total = 0;
  std::size_t processors = 0;
};
std::optional<CpuTimes> read_cpu_times() {
  const auto set = usable_set();
  std::ifstream in("/proc/stat");
  CpuTimes t;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream words(line.substr(3));
    int n = -1;
    if (!(words >> n) || n < 0 || n >= CPU_SETSIZE || (set && !CPU_ISSET(n, &*set))) continue;
    std::uint64_t v = 0;
    for (int field = 0; field < 8 && words >> v; ++field) {
      t.total += v;
      if (field == 3 || field == 4) t.idle += v;
    }
    ++t.processors;
  }
  if (t.total == 0 || t.processors == 0) return std::nullopt;
  return t;
}

// Processors (of those this process may use) left idle since the last reading (at most
// kIdleWindowMax ago: an older one, or none, tells nothing), read again once the last reading is
// kIdleWindow old. Called with the queue's lock held.
class IdleReading {
 public:
  std::optional<double> operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (at_ && now - *at_ < kIdleWindow) return idle_;
    const auto times = read_cpu_times();
    idle_.reset();
    if (times && at_ && now - *at_ <= kIdleWindowMax && times->processors == last_.processors &&
        times->total > last_.total) {
      const double share = static_cast<double>(times->idle - std::min(times->idle, last_.idle)) /
                           static_cast<double>(times->total - last_.total);
      idle_ = static_cast<double>(times->processors) * std::clamp(share, 0.0, 1.0);
    }
    at_ = times ? std::optional(now) : std::nullopt;
    if (times) last_ = *times;
    return idle_;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> at_;
  CpuTimes last_;
  std::optional<double> idle_;
};

// The queue: the compressions waiting, the number not ended (waiting or running), those running, the
// worker threads alive, the LuaLaTeX runs in progress, and per final PDF the generation of its latest copy.
struct Queue {
  std::mutex m;
  std::condition_variable idle;
  std::condition_variable wake;  // a compression queued, a core freed, the exit
  std::deque<Compression> waiting;
  std::size_t unfinished = 0;
  std::size_t running = 0;
  std::size_t workers = 0;
  std::size_t closing = 0;  // workers gone from `workers` that still end their Ghostscript
  std::size_t latex_runs = 0;
  std::size_t with_ghostscript = 0;  // workers whose lane holds (or starts) a Ghostscript
  std::chrono::steady_clock::time_point lane_started{};  // when the last of them took its first PDF
  bool ended = false;
  std::atomic<bool> stop{false};  // the exit: running steps end at once
  std::unordered_map<std::string, std::uint64_t> latest;
  std::uint64_t next_generation = 0;
  std::optional<fs::path> journal;
  std::function<std::optional<double>()> idle_reading = IdleReading{};  // processors left idle lately
  std::mutex copies;  // a copy over a final PDF, or a compressed PDF installed there; taken before `m`
};

// Never destroyed: a worker may still hold it while the program exits.
Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

// Called with the lock held.
std::size_t lanes(Queue& q) {
  return compression_lanes({usable_processors(), q.idle_reading(), q.latex_runs, q.running});
}

// ---- the journal: [{"pdf", "program", "size", "mtime"}], one entry per final PDF
nlohmann::json read_journal(const fs::path& file) {
  auto text = util::read_regular_file(file);
  if (!text) return nlohmann::json::array();
  auto value = json::parse_value(*text);
  if (!value || !value->is_array()) {
    log()->warn("Journal des compressions illisible ({}) : il est recommencé", util::path_display(file));
    return nlohmann::json::array();
  }
  return std::move(*value);
}

// Adds (or replaces) the entry of `c.final_pdf`, or removes it (`keep` false: only the entry of the
// copy `c` compressed, not that of a later copy of the same file).
void journal_update(const std::optional<fs::path>& file, const Compression& c, bool keep) {
  if (!file) return;
  util::PathLock lock = util::lock_path(*file);
  nlohmann::json entries = read_journal(*file);
  nlohmann::json out = nlohmann::json::array();
  for (auto& e : entries) {
    const bool same_pdf = e.is_object() && e.contains("pdf") && e["pdf"] == c.final_pdf.native();
    const bool same_copy = same_pdf && e.value("size", std::uint64_t{0}) == c.copied.size &&
                           e.value("mtime", std::int64_t{0}) == c.copied.mtime_ns;
    if (keep ? !same_pdf : !same_copy) out.push_back(std::move(e));
  }
  if (!keep && out.size() == entries.size()) return;
  if (keep)
    out.push_back({{"pdf", c.final_pdf.native()}, {"program", c.program.native()}, {"size", c.copied.size},
                   {"mtime", c.copied.mtime_ns}});
  if (auto w = util::write_file_atomic(*file, out.dump(2)); !w)
    log()->warn("Journal des compressions non écrit ({}) : {}", util::path_display(*file), w.error());
}

void spawn_worker(Queue& q);

// Called with the lock held: `c` counts as unfinished from now on (waited for by its group and by
// wait_for_deferred_compressions), and is the latest of its PDF.
void reserve(Queue& q, const Compression& c) {
  q.latest[c.final_pdf.native()] = c.generation;  // an earlier compression of this file installs nothing now
  if (c.group) c.group->added();
  ++q.unfinished;
}

// Called with the lock held, for a reserved compression: queues it and makes sure a worker will take it.
void enqueue(Queue& q, Compression c) {
  q.waiting.push_back(std::move(c));
  spawn_worker(q);
  q.wake.notify_all();
}

// Called with the lock held, for a compression that has ended or will not run.
void forget(Queue& q, const Compression& c) {
  if (auto it = q.latest.find(c.final_pdf.native()); it != q.latest.end() && it->second == c.generation) q.latest.erase(it);
  --q.unfinished;
}

// Runs one compression with the lane's Ghostscript (started, or started again for another program,
// here); true when the compressed PDF is in place.
bool compress(Queue& q, const Compression& c, std::unique_ptr<GhostscriptSession>& session) {
  const fs::path staged = util::temporary_path(c.final_pdf);
  if (!session || session->program() != c.program) {
    CompressionOptions options;
    // Nobody waits for it, and it runs at a low priority: its ceilings count what it computes, not how
    // long a busy machine makes it wait.
    options.ghostscript_cpu_ceiling = kDeferredGhostscriptCpuCeiling;
    options.text_cpu_ceiling = kTextLayerCeiling;
    options.ghostscript_timeout = options.text_ceiling = kDeferredWallBackstop;
    options.nice = kDeferredCompressionNice;
    options.stop = &q.stop;
    session = std::make_unique<GhostscriptSession>(c.program, options);
  }
  auto done = session->compress(c.source, staged);
  std::error_code ec;
  if (c.own_source) fs::remove(c.source, ec);
  bool installed = false;
  {
    // The generation is read and the file replaced under the lock that every copy takes.
    std::lock_guard copies(q.copies);
    std::lock_guard lock(q.m);
    auto it = q.latest.find(c.final_pdf.native());
    const bool latest = it != q.latest.end() && it->second == c.generation;
    // A resumed compression replaces only the copy it was queued for.
    const bool same_copy = c.own_source || stamp_of(c.final_pdf) == c.copied;
    if (done && done->compressed && latest && same_copy && !q.stop.load()) {
      if (auto moved = util::rename_file_checked(staged, c.final_pdf); !moved)
        log()->warn("PDF compressé non installé ({}): {}", util::path_display(c.final_pdf), moved.error());
      else
        installed = true;
    }
  }
  if (!done) log()->warn("Compression du PDF impossible ({}): {}", util::path_display(c.final_pdf), done.error());
  if (installed) {
    const auto now = stamp_of(c.final_pdf);
    log()->info("PDF compressé : {} ({} Ko -> {} Ko)", util::path_display(c.final_pdf), c.copied.size / 1024,
                now ? now->size / 1024 : 0);
  }
  fs::remove(staged, ec);
  return installed;
}

void work() {
  auto& q = queue();
  // The lane's Ghostscript, kept from one PDF to the next: a batch pays its start-up once per lane.
  std::unique_ptr<GhostscriptSession> session;
  std::unique_lock lock(q.m);
  auto idle_since = std::chrono::steady_clock::now();
  while (!q.ended) {
    if (q.waiting.empty()) {
      // Between two PDFs of a batch, the lane waits a while with its Ghostscript for the next one.
      if (!session) break;
      if (q.wake.wait_until(lock, idle_since + kDeferredGhostscriptLinger) == std::cv_status::timeout &&
          q.waiting.empty())
        break;
      continue;
    }
    if (q.running >= lanes(q)) {
      // A lane ending, a run ending, or the machine's load read again a while later frees one.
      q.wake.wait_for(lock, 4 * kIdleWindow);
      continue;
    }
    if (const auto due = q.waiting.front().due; std::chrono::steady_clock::now() < due) {
      q.wake.wait_until(lock, due);
      continue;
    }
    // A lane without its Ghostscript leaves the PDF a while to those that have one (one of them is
    // free soon): starting a Ghostscript costs more than most PDFs take in one already running. So
    // while PDFs keep waiting, one more lane starts per kDeferredNewLaneWait.
    if (const auto mine = std::max(q.waiting.front().queued, q.lane_started) + kDeferredNewLaneWait;
        !session && q.with_ghostscript > 0 && std::chrono::steady_clock::now() < mine) {
      q.wake.wait_until(lock, mine);
      continue;
    }
    Compression c = std::move(q.waiting.front());
    q.waiting.pop_front();
    ++q.running;
    const bool had_ghostscript = session != nullptr;
    if (!had_ghostscript) {
      ++q.with_ghostscript;  // it starts one now: the other lanes leave it the next PDFs
      q.lane_started = std::chrono::steady_clock::now();
    }
    lock.unlock();
    bool installed = false;
    try {
      installed = compress(q, c, session);
    } catch (const std::exception& e) {
      log()->warn("Compression du PDF interrompue ({}): {}", util::path_display(c.final_pdf), e.what());
    }
    // Stopped by the exit: the journal keeps it for the next start.
    if (!q.stop.load()) journal_update(q.journal, c, false);
    if (c.group) c.group->ended(installed);
    lock.lock();
    if (!had_ghostscript && !session) --q.with_ghostscript;
    --q.running;
    forget(q, c);
    idle_since = std::chrono::steady_clock::now();
    q.idle.notify_all();
    q.wake.notify_all();
  }
  // No longer a worker (a PDF queued from now on starts another), but its Ghostscript still ends.
  if (session) --q.with_ghostscript;
  --q.workers;
  ++q.closing;
  lock.unlock();
  session.reset();
  lock.lock();
  --q.closing;
  q.idle.notify_all();
}

// Called with the lock held.
void spawn_worker(Queue& q) {
  if (q.workers >= kDeferredCompressionLanes || q.workers >= q.waiting.size() + q.running) return;
  // The workers outlive their callers: the program's end stops them while every static lives.
  static std::once_flag registered;
  std::call_once(registered, [] { util::on_program_end(end_deferred_compressions); });
  try {
    std::thread(work).detach();
    ++q.workers;
  } catch (const std::system_error& e) {
    if (q.workers == 0) {
      // Nobody to run it: the uncompressed copy stays (and the journal keeps it).
      log()->warn("Compression du PDF abandonnée ({}): {}", util::path_display(q.waiting.back().final_pdf), e.what());
      Compression c = std::move(q.waiting.back());
      q.waiting.pop_back();
      std::error_code ec;
      if (c.own_source) fs::remove(c.source, ec);
      if (c.group) c.group->ended(false);
      forget(q, c);
    }
  }
}

}  // namespace

std::size_t compression_lanes(const CoreState& state) {
  std::size_t free = state.usable > state.latex_runs ? state.usable - state.latex_runs : 0;
  if (state.idle) {
    // Whole processors only: a part of one left idle is already some other program's.
    const auto idle = static_cast<std::size_t>(std::max(0.0, *state.idle));
    free = std::min(free, idle + state.compressions);
  }
  return std::clamp<std::size_t>(free, 1, kDeferredCompressionLanes);
}

void read_idle_processors_with(std::function<std::optional<double>()> reading) {
  auto& q = queue();
  std::lock_guard lock(q.m);
  q.idle_reading = reading ? std::move(reading) : std::function<std::optional<double>()>(IdleReading{});
  q.wake.notify_all();
}

CompressionGroup::Counts CompressionGroup::wait() {
  std::unique_lock lock(m_);
  done_.wait(lock, [&] { return pending_ == 0; });
  return counts_;
}

CompressionGroup::Counts CompressionGroup::counts() const {
  std::lock_guard lock(m_);
  return counts_;
}

void CompressionGroup::added() {
  std::lock_guard lock(m_);
  ++pending_;
}

void CompressionGroup::ended(bool compressed) {
  std::lock_guard lock(m_);
  ++(compressed ? counts_.compressed : counts_.kept);
  if (--pending_ == 0) done_.notify_all();
}

bool remove_final_pdf(const fs::path& final_pdf) {
  auto& q = queue();
  std::lock_guard copies(q.copies);
  {
    // An earlier compression of this file is no longer its latest: it installs nothing.
    std::lock_guard lock(q.m);
    q.latest.erase(final_pdf.native());
  }
  std::error_code ec;
  fs::remove(final_pdf, ec);
  return !fs::exists(fs::symlink_status(final_pdf, ec));
}

std::expected<void, std::string> copy_then_compress_later(const std::optional<fs::path>& program, const fs::path& built_pdf,
                                                          const fs::path& final_pdf, std::shared_ptr<CompressionGroup> group) {
  const std::string failed = "Échec de la copie du PDF : ";
  std::error_code ec;
  if (!program) {
    auto c = util::copy_child_output(built_pdf, final_pdf);
    if (!c) return std::unexpected(failed + c.error());
    fs::remove(built_pdf, ec);
    return {};
  }
  const fs::path source = util::temporary_path(built_pdf);
  if (auto moved = util::rename_file_checked(built_pdf, source); !moved) return std::unexpected(failed + moved.error());
  auto& q = queue();
  // One copy at a time, with its journal entry: the entries follow the copies' order (a later copy's
  // is never replaced by an earlier one's). The queue's own lock is not held meanwhile: a LuaLaTeX run
  // that starts (LatexRunning) never waits for this disk work.
  std::unique_lock copies(q.copies);
  if (auto c = util::copy_child_output(source, final_pdf); !c) {
    (void)util::rename_file_checked(source, built_pdf);
    return std::unexpected(failed + c.error());
  }
  // A batch's compression starts at once; a single compile's waits for the screen to show its page.
  const auto due = std::chrono::steady_clock::now() + (group ? std::chrono::milliseconds(0) : kDeferredCompressionDelay);
  std::unique_lock lock(q.m);
  Compression c{*program, source, final_pdf, true, ++q.next_generation, stamp_of(final_pdf).value_or(Stamp{}), due,
                std::move(group)};
  if (q.ended) {
    q.latest.erase(final_pdf.native());
    fs::remove(source, ec);
    return {};
  }
  reserve(q, c);
  const auto journal = q.journal;
  lock.unlock();
  // Written before the compression can start, so before its end removes it (under the same file lock).
  journal_update(journal, c, true);
  copies.unlock();
  lock.lock();
  const auto latest = q.latest.find(c.final_pdf.native());
  if (q.ended || latest == q.latest.end() || latest->second != c.generation) {
    // The exit came meanwhile (the journal keeps it for the next start), or a later copy of the same
    // PDF did (its own compression replaces this one's).
    if (c.own_source) fs::remove(c.source, ec);
    if (c.group) c.group->ended(false);
    forget(q, c);
    q.idle.notify_all();
    return {};
  }
  enqueue(q, std::move(c));
  return {};
}

LatexRunning::LatexRunning() {
  auto& q = queue();
  std::lock_guard lock(q.m);
  ++q.latex_runs;
}

LatexRunning::~LatexRunning() {
  auto& q = queue();
  std::lock_guard lock(q.m);
  --q.latex_runs;
  q.wake.notify_all();
}

void keep_compressions_in(const fs::path& journal) {
  std::error_code ec;
  fs::create_directories(journal.parent_path(), ec);
  auto& q = queue();
  std::vector<Compression> resumed;
  {
    util::PathLock file_lock = util::lock_path(journal);
    nlohmann::json entries = read_journal(journal);
    nlohmann::json still = nlohmann::json::array();
    for (const auto& e : entries) {
      if (!e.is_object() || !e.contains("pdf") || !e["pdf"].is_string() || !e.contains("program") ||
          !e["program"].is_string() || !e.contains("size") || !e["size"].is_number_unsigned() || !e.contains("mtime") ||
          !e["mtime"].is_number_integer())
        continue;
      Compression c;
      c.final_pdf = e["pdf"].get<std::string>();
      c.program = e["program"].get<std::string>();
      c.copied = {e["size"].get<std::uint64_t>(), e["mtime"].get<std::int64_t>()};
      // Only the uncompressed copy it was queued for: a PDF compiled again or removed since is not touched.
      if (stamp_of(c.final_pdf) != c.copied) continue;
      c.source = c.final_pdf;
      c.own_source = false;
      still.push_back(e);
      resumed.push_back(std::move(c));
    }
    if (still.size() != entries.size())
      if (auto w = util::write_file_atomic(journal, still.dump(2)); !w)
        log()->warn("Journal des compressions non écrit ({}) : {}", util::path_display(journal), w.error());
  }
  std::lock_guard lock(q.m);
  q.journal = journal;
  if (!resumed.empty())
    log()->info("{} compression(s) de PDF reprise(s) depuis le dernier lancement", resumed.size());
  for (auto& c : resumed) {
    if (q.latest.contains(c.final_pdf.native())) continue;  // compiled again already in this run
    c.generation = ++q.next_generation;
    c.due = std::chrono::steady_clock::now() + kDeferredCompressionDelay;
    reserve(q, c);
    enqueue(q, std::move(c));
  }
}

void wait_for_deferred_compressions() {
  auto& q = queue();
  std::unique_lock lock(q.m);
  q.idle.wait(lock, [&] { return q.unfinished == 0; });
}

void end_deferred_compressions() {
  auto& q = queue();
  std::unique_lock lock(q.m);
  q.ended = true;
  q.stop.store(true);
  std::error_code ec;
  for (const auto& c : q.waiting) {
    if (c.own_source) fs::remove(c.source, ec);
    if (c.group) c.group->ended(false);
    forget(q, c);
  }
  q.waiting.clear();
  q.idle.notify_all();
  q.wake.notify_all();  // waiting workers find nothing left and go; running steps end at once
  // Every lane's Ghostscript has ended too: no child and no thread of the queue outlives the call.
  q.idle.wait(lock, [&] { return q.unfinished == 0 && q.workers == 0 && q.closing == 0; });
}

}  // namespace vz::latex
