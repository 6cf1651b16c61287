#include "app/ws/connection_table.hpp"

#include <algorithm>

namespace vz::ws::detail {

void ConnectionTable::add_waiting(std::uint64_t serial, const std::shared_ptr<Connection>& c) {
  locked([&] { waiting_.emplace(serial, c); });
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

std::shared_ptr<Connection> ConnectionTable::make_room(bool full, std::size_t max_connections) {
  const std::size_t waiting_cap = std::max(max_connections / 4, std::min<std::size_t>(max_connections, 4));
  std::shared_ptr<Connection> evicted;
  std::lock_guard lock(mutex_);
  if (full || waiting_.size() >= waiting_cap) {
    while (!waiting_.empty() && !evicted) {
      evicted = waiting_.begin()->second.lock();
      waiting_.erase(waiting_.begin());
    }
  }
  return evicted;
}

std::vector<std::shared_ptr<Connection>> ConnectionTable::running() {
  std::vector<std::shared_ptr<Connection>> live;
  std::lock_guard lock(mutex_);
  for (auto& [serial, weak] : running_)
    if (auto c = weak.lock()) live.push_back(std::move(c));
  return live;
}

}  // namespace vz::ws::detail
