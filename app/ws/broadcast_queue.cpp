/*
 * Hands published texts to receivers through one shared deque, where a text's index is its
 * sequence number minus first_seq_. Publishing appends a text and wakes the receivers, and each
 * subscription then takes texts at its own pace by moving its own cursor. One mutex guards the
 * deque, the cursors and the receiver list, while the wake functions run after it is released.
 */
#include "app/ws/broadcast_queue.hpp"

#include <algorithm>

namespace vz::ws {

std::shared_ptr<BroadcastQueue> BroadcastQueue::create(std::size_t capacity) {
  // A capacity of 0 is raised to 1, since otherwise publish would drop each text right after
  // adding it.
  return std::shared_ptr<BroadcastQueue>(new BroadcastQueue(capacity ? capacity : 1));
}

bool BroadcastQueue::publish(std::string text) {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || subscribers_.empty()) return false;
    texts_.push_back(std::make_shared<const std::string>(std::move(text)));
    // With capacity 2 and texts 5 and 6 held, publishing 7 drops 5 and moves first_seq_ to 6; a
    // receiver still at cursor 5 learns of the loss from try_next.
    if (texts_.size() > capacity_) {
      texts_.pop_front();
      ++first_seq_;
    }
    wakes.reserve(subscribers_.size());
    // The functions are copied so that they can run without the lock: a wake may call back into
    // the queue, and may also run just after its subscription was destroyed.
    for (auto* s : subscribers_)
      if (s->wake_) wakes.push_back(s->wake_);
  }
  for (auto& w : wakes) w();
  return true;
}

std::unique_ptr<Subscription> BroadcastQueue::subscribe(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  // Nothing published before this moment is seen: start after the last text held.
  std::unique_ptr<Subscription> s(new Subscription(shared_from_this(), first_seq_ + texts_.size(), std::move(wake)));
  subscribers_.push_back(s.get());
  return s;
}

void BroadcastQueue::close() {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto* s : subscribers_)
      if (s->wake_) wakes.push_back(s->wake_);
  }
  for (auto& w : wakes) w();
}

std::size_t BroadcastQueue::receivers() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void BroadcastQueue::unsubscribe(Subscription* s) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, s);
  if (subscribers_.empty()) {
    // Nobody left to read them.
    first_seq_ += texts_.size();
    texts_.clear();
  } else {
    // Drop the texts that every remaining receiver has already taken.
    std::uint64_t min_cursor = UINT64_MAX;
    for (auto* o : subscribers_) min_cursor = std::min(min_cursor, o->cursor_);
    while (!texts_.empty() && first_seq_ < min_cursor) {
      texts_.pop_front();
      ++first_seq_;
    }
  }
}

Subscription::~Subscription() { queue_->unsubscribe(this); }

Subscription::Item Subscription::try_next() {
  auto& q = *queue_;
  std::lock_guard lock(q.mutex_);
  if (cursor_ < q.first_seq_) {
    std::uint64_t lost = q.first_seq_ - cursor_;
    cursor_ = q.first_seq_;
    return Lagged{lost};
  }
  std::uint64_t end = q.first_seq_ + q.texts_.size();
  if (cursor_ < end) {
    auto t = q.texts_[cursor_ - q.first_seq_];
    ++cursor_;
    return t;
  }
  if (q.closed_) return Closed{};
  return Empty{};
}

bool Subscription::has_next() const {
  auto& q = *queue_;
  std::lock_guard lock(q.mutex_);
  // Also true for a lagging cursor and for a closed queue, so that the caller goes on to fetch
  // Lagged or Closed.
  return cursor_ != q.first_seq_ + q.texts_.size() || q.closed_;
}

}  // namespace vz::ws
