#include "app/base/serial_order.hpp"

#include <boost/asio/post.hpp>

namespace vz::base {

void SerialOrder::post(std::function<void()> task, Access access) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::move(task), access});
  start_ready();
}

void SerialOrder::start_ready() {
  while (!queue_.empty() && !write_running_) {
    Item& next = queue_.front();
    if (next.access == Access::Writes && reads_running_ > 0) return;  // waits for the reads before it
    auto run = [this, task = std::move(next.task), access = next.access]() mutable {
      try {
        task();
      } catch (...) {
        // The dispatcher answers its own failures; a task that throws past it must not stop the order.
      }
      finished(access);
    };
    if (next.access == Access::Writes) {
      write_running_ = true;
      queue_.pop_front();
      boost::asio::post(writer_, std::move(run));
      return;
    }
    ++reads_running_;
    queue_.pop_front();
    boost::asio::post(readers_, std::move(run));
  }
}

void SerialOrder::finished(Access access) {
  std::lock_guard lock(mutex_);
  if (access == Access::Writes) write_running_ = false;
  else --reads_running_;
  start_ready();
}

}  // namespace vz::base
