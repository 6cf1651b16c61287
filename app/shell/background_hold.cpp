/*
 * Keeps jobs in a list until release(), called from outside or by the timer thread, hands them to
 * spawn_. drop() discards them instead. One mutex guards state and list, but spawn_ runs outside
 * it, so a spawner may call back.
 */
#include "app/shell/background_hold.hpp"

#include <utility>

namespace vz::shell {

BackgroundHold::BackgroundHold(Spawn spawn, std::chrono::milliseconds ceiling)
    : spawn_(std::move(spawn)), ceiling_([this, ceiling](std::stop_token stop) {
        {
          std::unique_lock lock(mutex_);
          // True means release() or drop() came first. False means the ceiling has passed or a
          // stop was requested, which the next line tells apart.
          if (changed_.wait_for(lock, stop, ceiling, [this] { return state_ != State::holding; })) return;
          if (stop.stop_requested()) return;
        }
        release();
      }) {}

BackgroundHold::~BackgroundHold() {
  drop();
  ceiling_.request_stop();
  if (ceiling_.joinable()) ceiling_.join();
}

BackgroundHold::Spawn BackgroundHold::starter() {
  return [this](Job job) { give(std::move(job)); };
}

void BackgroundHold::give(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::dropped) return;
    if (state_ == State::holding) {
      held_.push_back(std::move(job));
      return;
    }
  }
  spawn_(std::move(job));
}

void BackgroundHold::release() {
  std::vector<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::holding) return;
    state_ = State::released;
    jobs.swap(held_);
  }
  changed_.notify_all();
  for (auto& job : jobs) spawn_(std::move(job));
}

void BackgroundHold::drop() {
  {
    std::lock_guard lock(mutex_);
    state_ = State::dropped;
    held_.clear();
  }
  changed_.notify_all();
}

}  // namespace vz::shell
