#pragma once
// What a command module registers: its front-end commands (and, later, WebSocket methods).
// Each module defines `void vz_register_<module>(vz::dispatch::Registry&)`; the generated module
// list calls every one at start-up. How to write one: see the example at the top of args.hpp.
#include "app/dispatch/answer.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/call.hpp"
#include "app/dispatch/known_commands.hpp"

#include <map>
#include <string>

namespace vz::dispatch {

// Runs one call: reads its arguments, calls the operation, answers through call.resolve.
using Adapter = std::function<void(Call& call, shell::AppHandle& app)>;

struct CommandSpec {
  std::string name;
  Kind kind = Kind::Sync;
  Adapter adapter;
  bool waits_on_network = false;  // asynchronous, run by AppHandle::spawn_waiting
};

// Wraps an operation lambda `R(Args&)` into an adapter: reads, calls, answers. An argument
// failure or an exception answers a failure; the answer is given exactly once.
template <class F>
Adapter make_adapter(F f) {
  return [f = std::move(f)](Call& call, shell::AppHandle& app) mutable {
    Answer answer;
    try {
      Args args(call.payload, call.name, app);
      using R = std::invoke_result_t<F&, Args&>;
      if constexpr (std::is_void_v<R>) {
        f(args);
        answer = Answer::success(nullptr);
      } else {
        answer = result_answer(f(args));
      }
    } catch (const ArgFailure& e) {
      answer = Answer::error(e.text);
    } catch (const std::exception& e) {
      answer = Answer::error(e.what());
    } catch (...) {
      answer = Answer::error("command " + call.name + " failed with an unknown error");
    }
    call.resolve(std::move(answer));
  };
}

class Registry {
 public:
  // Throws std::logic_error when the name is not one of the known commands, is registered with
  // the other kind, or is registered twice.
  void add_command(CommandSpec spec);
  const CommandSpec* find(const std::string& name) const;
  const std::map<std::string, CommandSpec>& commands() const { return commands_; }

  // A synchronous / asynchronous command from an operation lambda `R(Args&)`.
  template <class F>
  void sync(std::string name, F f) {
    add_command({std::move(name), Kind::Sync, make_adapter(std::move(f))});
  }
  template <class F>
  void async(std::string name, F f) {
    add_command({std::move(name), Kind::Async, make_adapter(std::move(f))});
  }
  // An asynchronous command that mostly waits on a chat service or the maker's service: it runs on
  // the waiting threads, never on the runtime that compiles.
  template <class F>
  void waiting(std::string name, F f) {
    add_command({std::move(name), Kind::Async, make_adapter(std::move(f)), true});
  }

 private:
  std::map<std::string, CommandSpec> commands_;
};

// The process-wide table, filled once at start-up by the generated module list.
Registry& global_registry();

// As invoke_handler(call, app), over a given table (tests).
bool invoke_handler(Call call, shell::AppHandle& app, const Registry& registry);

}  // namespace vz::dispatch

namespace vz::modules {
void register_all(vz::dispatch::Registry& r);
}
