#pragma once
// A bounded queue of texts with any number of receivers. Each receiver sees the texts published
// after it subscribed, in order; a receiver that falls more than `capacity` texts behind loses the
// oldest ones and is told how many. Texts published while nobody is subscribed are dropped.
// Publishing never waits for receivers and is safe from any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace vz::ws {

class BroadcastQueue;

using SharedText = std::shared_ptr<const std::string>;

// One receiving end. Destroying it unsubscribes.
class Subscription {
 public:
  struct Empty {};
  struct Lagged {
    std::uint64_t lost;
  };
  struct Closed {};
  using Item = std::variant<Empty, SharedText, Lagged, Closed>;

  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // The next item without waiting: a text, the number of texts lost since the last call (the
  // cursor then moves to the oldest text still held), Closed, or Empty.
  Item try_next();
  bool has_next() const;

 private:
  friend class BroadcastQueue;
  Subscription(std::shared_ptr<BroadcastQueue> q, std::uint64_t cursor, std::function<void()> wake)
      : queue_(std::move(q)), cursor_(cursor), wake_(std::move(wake)) {}
  std::shared_ptr<BroadcastQueue> queue_;
  std::uint64_t cursor_;  // sequence number of the next text to take
  std::function<void()> wake_;
};

class BroadcastQueue : public std::enable_shared_from_this<BroadcastQueue> {
 public:
  static constexpr std::size_t kDefaultCapacity = 256;
  static std::shared_ptr<BroadcastQueue> create(std::size_t capacity = kDefaultCapacity);

  // Publishes one text; false (and nothing kept) when there is no receiver or the queue is closed.
  bool publish(std::string text);
  // A new receiving end; `wake` is called (on the publishing thread) after each publication and at
  // close. It must only schedule work, never take the subscription's own locks.
  std::unique_ptr<Subscription> subscribe(std::function<void()> wake);
  // No further publications; receivers get Closed once they have taken what is held.
  void close();
  std::size_t receivers() const;

 private:
  friend class Subscription;
  explicit BroadcastQueue(std::size_t capacity) : capacity_(capacity) {}
  void unsubscribe(Subscription* s);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<SharedText> texts_;
  std::uint64_t first_seq_ = 0;  // sequence number of texts_.front()
  bool closed_ = false;
  std::vector<Subscription*> subscribers_;
};

}  // namespace vz::ws
