#pragma once
// A long-lived child fed orders: a program started once (through run_process, on a thread of its
// own) that reads its orders on its standard input while it runs and answers them on its output,
// so that its start-up is paid once for many orders (a Ghostscript compressing PDF after PDF, the
// text reader of the compression check, the page drawer waiting for its PDF).
//
//   util::OrderedChild child;
//   std::size_t answers = 0;                       // what the listener writes, under the child's lock
//   spec.on_stdout = [&](std::string_view piece) { answers += std::ranges::count(piece, '\n'); };
//   if (auto ok = child.start(std::move(spec)); !ok) ... ok.error() (the system's text)
//   child.send("order\n", 60s);                    // the order's ceiling on the clock
//   if (child.wait_for([&] { return answers >= 1; })) { child.order_over(); ... answered }
//   else switch (child.end_outcome()) ...          // the child ended before it answered
//   // ~OrderedChild: the child is ended at once and its thread joined.
//
// What it owns: the pipe of the child's input (the caller's end closed by close_input() or stop(),
// so the child reads the end of its input), the thread that runs the child, the clock ceiling of
// the order being run (past it the child is ended, `late`) and what the child's end says.
//   - spec.on_stdout, if set, hears the child's output piece by piece on the child's thread, under
//     the child's lock, and so does wait_for()'s condition: what the one writes the other reads
//     without a lock of its own (locked() reads it elsewhere);
//   - spec.watch, if set, may still end the child (its budget of a page, say); spec.stdin_fd is the
//     child's input pipe, set here;
//   - a child that cannot be run (not found, its sandbox refused) starts a thread all the same and
//     ends at once: wait_for() says false, result() holds run_process's error.
// One caller feeds it at a time; the listener is the only other thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/util/process.hpp"

namespace vz::util {

// What an order came to: answered (done, or failed as the child said), or the child's end before
// its answer: past its processor time (cpu_ceiling), past the order's ceiling on the clock (late),
// ended by the caller's stop flag (stopped), or any other end (gone: it exited, was killed, could
// not be run, was let go).
enum class OrderOutcome { done, failed, cpu_ceiling, late, stopped, gone };

class OrderedChild {
 public:
  OrderedChild() = default;
  ~OrderedChild() { stop(); }
  OrderedChild(const OrderedChild&) = delete;
  OrderedChild& operator=(const OrderedChild&) = delete;

  // Starts `spec` on a thread of its own, its input a pipe of ours. The error (the pipe or the
  // thread could not be made) is the system's text; the child has not run then.
  std::expected<void, std::string> start(ProcessSpec spec);

  // Writes one order (counted in fed()); with a `ceiling`, the child is ended (late) unless
  // order_over() comes first. False when the child has gone: it is then ended, its end waited for.
  bool send(std::string_view order, std::optional<std::chrono::milliseconds> ceiling = std::nullopt);
  // The order has been answered: its ceiling no longer runs.
  void order_over() { deadline_.store(0); }

  // Waits until `answered` holds (true) or the child has ended (false). `answered` runs under the
  // child's lock, after each piece of output.
  bool wait_for(const std::function<bool()>& answered);
  // `read` under the child's lock: what the listener wrote.
  template <class F>
  auto locked(F&& read) const {
    std::lock_guard lock(m_);
    return read();
  }

  // The child reads the end of its input (a child that ends there ends on its own).
  void close_input();
  // Ends the child without waiting for it.
  void let_go() { end_.store(true); }
  // Waits for the child's end, its thread joined: run_process's result.
  const std::expected<ProcessResult, std::string>& wait_end();
  // Ends the child at once and waits for it (nothing happens to a child that has ended).
  void stop();

  bool alive() const;
  // The orders sent so far.
  std::size_t fed() const { return fed_; }
  // How the child ended (once it has): cpu_ceiling, late, stopped or gone.
  OrderOutcome end_outcome() const;
  // run_process's result, once the child has ended (an error before).
  const std::expected<ProcessResult, std::string>& result() const { return result_; }

 private:
  mutable std::mutex m_;
  std::condition_variable heard_;
  bool started_ = false, ended_ = false;
  std::size_t fed_ = 0;
  const std::atomic<bool>* stop_flag_ = nullptr;
  int input_ = -1;
  std::thread runner_;
  std::atomic<bool> end_{false}, late_{false};
  std::atomic<std::chrono::steady_clock::rep> deadline_{0};  // 0: no order running
  std::expected<ProcessResult, std::string> result_{std::unexpected(std::string())};
};

}  // namespace vz::util
