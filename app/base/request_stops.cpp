/*
 * Hands each call a stop switch filed under its id, and keeps early stops for calls yet to begin,
 * all under one mutex.
 */
#include "app/base/request_stops.hpp"

namespace vz::base {

namespace {
constexpr std::size_t kEarlyKept = 64;
}

std::shared_ptr<const net::Cancel> RequestStops::begin(const std::string& id) {
  auto c = std::make_shared<net::Cancel>();
  std::lock_guard lock(mutex_);
  // Erasing consumes the early stop, so a later call reusing this id starts unstopped.
  if (early_.erase(id) > 0) c->cancel();
  running_[id] = c;
  return c;
}

void RequestStops::end(const std::string& id) {
  std::lock_guard lock(mutex_);
  running_.erase(id);
}

bool RequestStops::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto it = running_.find(id); it != running_.end()) {
    it->second->cancel();
    return true;
  }
  if (early_.insert(id).second) {
    early_order_.push_back(id);
    // A 65th entry drops the oldest.
    while (early_order_.size() > kEarlyKept) {
      early_.erase(early_order_.front());
      early_order_.pop_front();
    }
  }
  return false;
}

}  // namespace vz::base
