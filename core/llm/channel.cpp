/*
 * Passes texts from one thread to another through a bounded queue that both ends share by pointer.
 * One mutex guards the queue and the two gone flags, and one condition variable serves both
 * directions. Closing an end sets its flag, wakes the other end and lets go of the shared state,
 * so a second close does nothing.
 */
#include "core/llm/channel.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vz::llm {

struct ChannelState {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::size_t capacity = 1;
  bool sender_gone = false;
  bool receiver_gone = false;
};

TextSender& TextSender::operator=(TextSender&& other) noexcept {
  if (this != &other) {
    // Closing first marks the old channel as ended; overwriting the pointer alone would leave that
    // channel's receiver waiting.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

TextSender::~TextSender() { close(); }

bool TextSender::send(std::string piece) {
  if (!state_) return false;
  std::unique_lock lk(state_->m);
  state_->cv.wait(lk, [&] { return state_->receiver_gone || state_->queue.size() < state_->capacity; });
  if (state_->receiver_gone) return false;
  state_->queue.push_back(std::move(piece));
  state_->cv.notify_all();
  return true;
}

void TextSender::close() {
  if (!state_) return;
  {
    std::lock_guard lk(state_->m);
    // Set under the mutex, or a receiver between testing its condition and falling asleep could
    // miss the wake-up.
    state_->sender_gone = true;
  }
  state_->cv.notify_all();
  state_.reset();
}

TextReceiver& TextReceiver::operator=(TextReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

TextReceiver::~TextReceiver() { close(); }

std::optional<std::string> TextReceiver::receive() {
  if (!state_) return std::nullopt;
  std::unique_lock lk(state_->m);
  state_->cv.wait(lk, [&] { return state_->sender_gone || !state_->queue.empty(); });
  // Reached empty only when the sender is gone, so queued pieces are still delivered after a
  // close.
  if (state_->queue.empty()) return std::nullopt;
  std::string piece = std::move(state_->queue.front());
  state_->queue.pop_front();
  state_->cv.notify_all();
  return piece;
}

void TextReceiver::close() {
  if (!state_) return;
  {
    std::lock_guard lk(state_->m);
    state_->receiver_gone = true;
    state_->queue.clear();
  }
  state_->cv.notify_all();
  state_.reset();
}

std::pair<TextSender, TextReceiver> make_text_channel(std::size_t capacity) {
  auto s = std::make_shared<ChannelState>();
  // With a capacity of 0 the test size() < capacity could never hold, and send would wait until
  // the receiver left.
  s->capacity = std::max<std::size_t>(capacity, 1);
  return {TextSender(s), TextReceiver(s)};
}

}  // namespace vz::llm
