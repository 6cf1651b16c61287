#pragma once
// A bounded channel of texts between one sending thread and one receiving thread, used to hand the
// pieces of a streamed completion to whoever shows them.
//
//   auto [tx, rx] = vz::llm::make_text_channel(8);       // capacity 8 pieces (at least 1)
//   std::jthread t([tx = std::move(tx)]() mutable {
//     tx.send("Bon");                                    // waits while 8 pieces are queued
//     tx.send("jour");
//   });                                                  // the sender is released: the channel ends
//   while (auto piece = rx.receive()) show(*piece);      // nullopt once ended and empty
//
// Exact behaviour: send() waits while the channel is full and answers false (dropping the text) once
// the receiver is gone or was closed; receive() waits for a piece and answers nullopt when the sender is
// released (destroyed, moved-from then destroyed, or close()) and every queued piece has been taken.
// Dropping the receiver wakes a waiting sender. Both ends are movable, not copyable.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vz::llm {

struct ChannelState;

class TextSender {
 public:
  TextSender() = default;
  explicit TextSender(std::shared_ptr<ChannelState> s) : state_(std::move(s)) {}
  TextSender(TextSender&&) noexcept = default;
  TextSender& operator=(TextSender&& other) noexcept;
  ~TextSender();
  bool send(std::string piece);   // false: the receiver is gone (or no channel)
  void close();                   // releases this end now
  bool valid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<ChannelState> state_;
};

class TextReceiver {
 public:
  TextReceiver() = default;
  explicit TextReceiver(std::shared_ptr<ChannelState> s) : state_(std::move(s)) {}
  TextReceiver(TextReceiver&&) noexcept = default;
  TextReceiver& operator=(TextReceiver&& other) noexcept;
  ~TextReceiver();
  std::optional<std::string> receive();
  void close();                   // drops the receiving end: later sends fail

 private:
  std::shared_ptr<ChannelState> state_;
};

std::pair<TextSender, TextReceiver> make_text_channel(std::size_t capacity);

}  // namespace vz::llm
