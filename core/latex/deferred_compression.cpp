#include "core/latex/deferred_compression.hpp"

#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/latex/ghostscript.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

auto log() { return util::logger("da_dodizorir::latex::ghostscript"); }

struct Compression {
  fs::path program, source, final_pdf;
  std::uint64_t generation = 0;
  std::chrono::steady_clock::time_point due;  // not started before
};

// The queue: the compressions waiting, the number not ended (waiting or running), the worker threads
// alive, and per final PDF the generation of its latest copy.
struct Queue {
  std::mutex m;
  std::condition_variable idle;
  std::deque<Compression> waiting;
  std::size_t unfinished = 0;
  std::size_t workers = 0;
  std::size_t holds = 0;  // CompressionHold objects alive: nothing starts
  std::condition_variable released;
  bool ended = false;
  std::unordered_map<std::string, std::uint64_t> latest;
  std::uint64_t next_generation = 0;
};

// Never destroyed: a worker may still hold it while the program exits.
Queue& queue() {
  static Queue* q = new Queue;
  return *q;
}

// Called with the lock held, for a compression that will not run or has ended.
void forget(Queue& q, const Compression& c) {
  if (auto it = q.latest.find(c.final_pdf.native()); it != q.latest.end() && it->second == c.generation) q.latest.erase(it);
  --q.unfinished;
}

void compress(const Compression& c) {
  auto& q = queue();
  const fs::path staged = util::temporary_path(c.final_pdf);
  auto done = compress_pdf_with_ghostscript(c.program, c.source, staged, kGhostscriptTimeout, kDeferredCompressionNice);
  std::error_code ec;
  fs::remove(c.source, ec);
  {
    // The generation is read and the file replaced under the lock that every copy takes.
    std::lock_guard lock(q.m);
    auto it = q.latest.find(c.final_pdf.native());
    if (done && it != q.latest.end() && it->second == c.generation) {
      fs::rename(staged, c.final_pdf, ec);
      if (ec) log()->warn("PDF compresse non installe ({}): {}", util::path_display(c.final_pdf), ec.message());
    }
  }
  if (!done) log()->warn("Compression du PDF impossible ({}): {}", util::path_display(c.final_pdf), done.error());
  fs::remove(staged, ec);
}

void work() {
  auto& q = queue();
  std::unique_lock lock(q.m);
  while (true) {
    q.released.wait(lock, [&] { return q.holds == 0 || q.waiting.empty(); });
    if (q.waiting.empty()) break;
    if (const auto due = q.waiting.front().due; std::chrono::steady_clock::now() < due) {
      q.released.wait_until(lock, due);
      continue;
    }
    Compression c = std::move(q.waiting.front());
    q.waiting.pop_front();
    lock.unlock();
    try {
      compress(c);
    } catch (const std::exception& e) {
      log()->warn("Compression du PDF interrompue ({}): {}", util::path_display(c.final_pdf), e.what());
    }
    lock.lock();
    forget(q, c);
    q.idle.notify_all();
  }
  --q.workers;
  q.idle.notify_all();
}

}  // namespace

std::expected<void, std::string> copy_then_compress_later(const std::optional<fs::path>& program, const fs::path& built_pdf,
                                                          const fs::path& final_pdf) {
  const std::string failed = "Échec de la copie du PDF : ";
  std::error_code ec;
  if (!program) {
    auto c = util::copy_child_output(built_pdf, final_pdf);
    if (!c) return std::unexpected(failed + c.error());
    fs::remove(built_pdf, ec);
    return {};
  }
  const fs::path source = util::temporary_path(built_pdf);
  fs::rename(built_pdf, source, ec);
  if (ec) return std::unexpected(failed + ec.message());
  auto& q = queue();
  std::unique_lock lock(q.m);
  if (auto c = util::copy_child_output(source, final_pdf); !c) {
    fs::rename(source, built_pdf, ec);
    return std::unexpected(failed + c.error());
  }
  const std::uint64_t generation = ++q.next_generation;
  q.latest[final_pdf.native()] = generation;  // an earlier compression of this file installs nothing now
  if (q.ended) {
    q.latest.erase(final_pdf.native());
    fs::remove(source, ec);
    return {};
  }
  q.waiting.push_back({*program, source, final_pdf, generation, std::chrono::steady_clock::now() + kDeferredCompressionDelay});
  ++q.unfinished;
  if (q.workers < kDeferredCompressionLanes) {
    try {
      std::thread(work).detach();
      ++q.workers;
    } catch (const std::system_error& e) {
      if (q.workers == 0) {
        // Nobody to run it: the uncompressed copy stays.
        log()->warn("Compression du PDF abandonnee ({}): {}", util::path_display(final_pdf), e.what());
        forget(q, q.waiting.back());
        q.waiting.pop_back();
        fs::remove(source, ec);
      }
    }
  }
  return {};
}

CompressionHold::CompressionHold() {
  auto& q = queue();
  std::lock_guard lock(q.m);
  ++q.holds;
}

CompressionHold::~CompressionHold() {
  auto& q = queue();
  std::lock_guard lock(q.m);
  if (--q.holds == 0) q.released.notify_all();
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
  std::error_code ec;
  for (const auto& c : q.waiting) {
    fs::remove(c.source, ec);
    forget(q, c);
  }
  q.waiting.clear();
  q.idle.notify_all();
  q.released.notify_all();  // held workers find nothing left and go
  q.idle.wait(lock, [&] { return q.unfinished == 0; });
}

}  // namespace vz::latex
