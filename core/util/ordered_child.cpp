/*
 * Runs one child on a background thread and feeds it orders through a pipe on its standard input.
 * After start, each send sets a new deadline, and wait_for sleeps until output satisfies the
 * caller's test or the run ends. The watch callback answers false once end_ is set or the deadline
 * has passed, and wait_end joins the thread before handing out its result.
 */
#include "core/util/ordered_child.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vz::util {

std::expected<void, std::string> OrderedChild::start(ProcessSpec spec) {
  int fds[2];
  // Without O_CLOEXEC another child could inherit the write end, and this one would not see end of
  // input after close_input().
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  input_ = fds[1];
  spec.stdin_fd = fds[0];
  stop_flag_ = spec.stop;
  if (auto listener = std::move(spec.on_stdout)) {
    // The listener runs under m_, as does the test in wait_for(), so both may share plain data;
    // calling alive() from either would deadlock.
    spec.on_stdout = [this, listener = std::move(listener)](std::string_view piece) {
      std::lock_guard lock(m_);
      listener(piece);
      heard_.notify_all();
    };
  }
  spec.watch = [this, own = std::move(spec.watch)] {
    if (end_.load()) return false;
    const auto due = deadline_.load();
    if (due != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= due) {
      late_.store(true);
      return false;
    }
    return !own || own();
  };
  try {
    runner_ = std::thread([this, spec = std::move(spec)] {
      auto r = run_process(spec);
      std::lock_guard lock(m_);
      result_ = std::move(r);
      ended_ = true;
      heard_.notify_all();
    });
  } catch (const std::system_error& e) {
    ::close(fds[0]);
    close_input();
    return std::unexpected(std::string(e.what()));
  }
  started_ = true;
  return {};
}

bool OrderedChild::send(std::string_view order, std::optional<std::chrono::milliseconds> ceiling) {
  ++fed_;
  deadline_.store(ceiling ? (std::chrono::steady_clock::now() + *ceiling).time_since_epoch().count() : 0);
  if (input_ >= 0 && write_child_input(input_, order)) return true;
  end_.store(true);  // gone: its end is waited for
  return false;
}

bool OrderedChild::wait_for(const std::function<bool()>& answered) {
  std::unique_lock lock(m_);
  if (!started_) return answered();
  heard_.wait(lock, [&] { return answered() || ended_; });
  // Tested again because the wait also ends with the child, whose last output may or may not hold
  // the answer.
  return answered();
}

void OrderedChild::close_input() {
  if (input_ >= 0) ::close(std::exchange(input_, -1));
}

const std::expected<ProcessResult, std::string>& OrderedChild::wait_end() {
  close_input();
  if (runner_.joinable()) runner_.join();
  return result_;
}

void OrderedChild::stop() {
  end_.store(true);
  wait_end();
}

bool OrderedChild::alive() const {
  std::lock_guard lock(m_);
  return started_ && !ended_;
}

OrderOutcome OrderedChild::end_outcome() const {
  std::lock_guard lock(m_);
  if (!result_) return OrderOutcome::gone;
  if (result_->cpu_limited) return OrderOutcome::cpu_ceiling;
  if (result_->stopped && late_.load()) return OrderOutcome::late;
  if (result_->stopped && stop_flag_ && stop_flag_->load()) return OrderOutcome::stopped;
  return OrderOutcome::gone;
}

}  // namespace vz::util
