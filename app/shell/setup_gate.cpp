#include "app/shell/setup_gate.hpp"

#include <utility>

namespace vz::shell {

SetupGate::SetupGate(CommandHandler next) : next_(std::move(next)) {}

CommandHandler SetupGate::handler() {
  return [this](dispatch::Call call, base::AppHandle& app) { return take(std::move(call), app); };
}

bool SetupGate::take(dispatch::Call call, base::AppHandle& app) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      held_.push_back(std::move(call));
      return true;  // answered when the gate opens
    }
  }
  return next_(std::move(call), app);
}

void SetupGate::open(base::AppHandle& app) {
  // Calls that come while the held ones are handed on are held behind them, so the order holds;
  // the gate opens once nothing is left held.
  for (;;) {
    std::vector<dispatch::Call> calls;
    {
      std::lock_guard lock(mutex_);
      if (held_.empty()) {
        open_ = true;
        return;
      }
      calls.swap(held_);
    }
    for (auto& call : calls) {
      dispatch::Resolver resolve = call.resolve;
      std::string name = call.name;
      if (!next_(std::move(call), app)) resolve(dispatch::Answer::error(dispatch::not_found_text(name)));
    }
  }
}

}  // namespace vz::shell
