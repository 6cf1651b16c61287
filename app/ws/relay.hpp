#pragma once
// A relayed "ui." request waiting for its answer (not part of the module's interface): the
// requesting connection waits on the slot's timer, on its own strand; the answer, a cancel or the
// time-out settles it from any thread, the first of them wins and wakes the waiter.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vz::ws {

struct RelayAnswer {
  nlohmann::json data;
  std::optional<std::string> error;
};

class RelaySlot {
 public:
  enum class State { Waiting, Answered, Cancelled, TimedOut };
  explicit RelaySlot(boost::asio::any_io_executor ex) : timer(ex) {}

  // From any thread: the first of answer / cancel / time-out wins.
  bool deliver(RelayAnswer a) { return settle(State::Answered, std::move(a)); }
  bool cancel() { return settle(State::Cancelled, {}); }
  bool time_out() { return settle(State::TimedOut, {}); }
  State state() {
    std::lock_guard lock(m);
    return st;
  }
  RelayAnswer take_answer() {
    std::lock_guard lock(m);
    return std::move(answer);
  }

  boost::asio::steady_timer timer;  // used on the waiting connection's strand only

 private:
  bool settle(State s, RelayAnswer a);

 public:
  std::weak_ptr<RelaySlot> self;

 private:
  std::mutex m;
  State st = State::Waiting;
  RelayAnswer answer;
};

}  // namespace vz::ws
