/*
 * Tracks connections by serial number in two maps: those that can be closed to make room, and
 * those that are running. Both hold weak references, so an entry does not keep its connection
 * alive. A serial may be in both maps at once, which is why removal clears both.
 */
#include "app/ws/connection_table.hpp"

#include "app/ws/connection.hpp"

#include <algorithm>

namespace vz::ws::detail {

void ConnectionTable::add_silent(std::uint64_t serial, const std::shared_ptr<void>& target,
                                 std::function<void(const std::shared_ptr<void>&)> close) {
  locked([&] { waiting_.insert_or_assign(serial, Queued{target, std::move(close)}); });
}

void ConnectionTable::add_waiting(std::uint64_t serial, const std::shared_ptr<Connection>& c) {
  locked([&] {
    waiting_.insert_or_assign(serial, Queued{c, [](const std::shared_ptr<void>& p) {
                                             std::static_pointer_cast<Connection>(p)->abort();
                                           }});
  });
}

void ConnectionTable::stop_waiting(std::uint64_t serial) {
  locked([&] { waiting_.erase(serial); });
}

void ConnectionTable::add_running(std::uint64_t serial, const std::shared_ptr<Connection>& c) {
  locked([&] { running_.emplace(serial, c); });
}

void ConnectionTable::remove(std::uint64_t serial) {
  locked([&] {
    running_.erase(serial);
    waiting_.erase(serial);
  });
}

std::function<void()> ConnectionTable::make_room(bool full, std::size_t max_connections) {
  // A quarter of the maximum, but at least 4 unless the maximum itself is smaller: 100 gives 25, 8
  // gives 4, 2 gives 2.
  const std::size_t waiting_cap = std::max(max_connections / 4, std::min<std::size_t>(max_connections, 4));
  std::lock_guard lock(mutex_);
  if (full || waiting_.size() >= waiting_cap) {
    while (!waiting_.empty()) {
      Queued q = std::move(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      // Entries whose target is gone are discarded and the search goes on. The returned function
      // owns the target and is left to the caller, so closing happens outside the lock; it is
      // empty when nothing was evicted.
      if (auto target = q.target.lock()) return [target = std::move(target), close = std::move(q.close)] { close(target); };
    }
  }
  return {};
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::running() {
  std::vector<std::shared_ptr<Connection>> live;
  std::lock_guard lock(mutex_);
  for (auto& [serial, weak] : running_)
    if (auto c = weak.lock()) live.push_back(std::move(c));
  return live;
}

}  // namespace vz::ws::detail
