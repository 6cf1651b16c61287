#pragma once
// The operation table: one row per name, holding what the page calls under that name (the page
// command) and what the remote control calls (the method), either or both. Each command module
// defines `void vz_register_<module>(vz::dispatch::Registry&)` and declares its operations there
// (dispatch::Operations, app/dispatch/operation.hpp, gives both forms from one declaration); the
// generated module list calls every one at start-up. The host then declares the shell's own calls
// ("plugin:...", app/shell/plugins/plugins.hpp) in the same table. Both transports look the same
// table up: the page's bridge (invoke_handler) and the remote control's connections
// (route_command). What is declared is the whole set of names: a name nobody declared is not
// taken. How to write a module: see args.hpp.
#include "app/dispatch/answer.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/call.hpp"
#include "app/dispatch/router.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vz::dispatch {

// Synchronous commands run one at a time, in call order, on the serial worker; asynchronous ones
// run beside them.
enum class Kind { Sync, Async };

// Where an asynchronous command runs: the runtime that compiles, the threads that wait on the
// network (AppHandle::spawn_waiting), or the thread that hands the call over (the shell's quick
// calls, which answer at once or pass their work on themselves).
enum class Lane { Runtime, Waiting, Caller };

// What the page may do with a call, declared with the command and handed to the page in its
// generated tables (app/generate): a call that changes nothing is sent a second time after a
// time-out; every other one (a save, a creation, a publication) never is.
enum class Effect { Changes, ChangesNothing };

// Whose limit the teacher is told when the page stops waiting: the program's, or a chat model's
// (the page's own time-out, or the chat layer's limit on each request when the call's requests
// run under it).
enum class Waits { Program, ChatModel, ChatRequest };

// How long the page waits for the answer: `ms`, or `per_path_ms` for each entry of the call's
// "paths" argument when that is longer. The page's default is kDefaultTimeoutMs.
inline constexpr std::uint64_t kDefaultTimeoutMs = 30000;
struct Timeout {
  std::uint64_t ms = kDefaultTimeoutMs;
  std::uint64_t per_path_ms = 0;
};

struct CallFacts {
  Effect effect = Effect::Changes;
  Timeout timeout;
  Waits waits = Waits::Program;
};

// Runs one call: reads its arguments, calls the operation, answers through call.resolve.
using Adapter = std::function<void(Call& call, base::AppHandle& app)>;

struct CommandSpec {
  std::string name;
  Kind kind = Kind::Sync;
  Adapter adapter;
  Lane lane = Lane::Runtime;  // asynchronous commands only
  CallFacts facts;
};

// Wraps an operation lambda `R(Args&)` into an adapter: reads (failures worded in `form`), calls,
// answers. An argument failure or an exception answers a failure; the answer is given exactly once.
template <class F>
Adapter make_adapter(F f, ArgForm form = ArgForm::Page) {
  return [f = std::move(f), form](Call& call, base::AppHandle& app) mutable {
    Answer answer;
    try {
      Args args(call.payload, call.name, app, form);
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
  Registry() = default;
  Registry(const Registry& other);
  Registry& operator=(const Registry& other);

  // The page commands.
  // Throws std::logic_error when the name is empty or already declared, or the adapter is empty.
  void add_command(CommandSpec spec);
  std::shared_ptr<const CommandSpec> find(const std::string& name) const;
  // Every page command by name.
  std::map<std::string, CommandSpec> commands() const;

  // A synchronous / asynchronous command from an operation lambda `R(Args&)`.
  template <class F>
  void sync(std::string name, F f, CallFacts facts = {}) {
    add_command({std::move(name), Kind::Sync, make_adapter(std::move(f)), Lane::Runtime, facts});
  }
  template <class F>
  void async(std::string name, F f, CallFacts facts = {}) {
    add_command({std::move(name), Kind::Async, make_adapter(std::move(f)), Lane::Runtime, facts});
  }
  // An asynchronous command that mostly waits on a chat service or the maker's service: it runs on
  // the waiting threads, never on the runtime that compiles.
  template <class F>
  void waiting(std::string name, F f, CallFacts facts = {}) {
    add_command({std::move(name), Kind::Async, make_adapter(std::move(f)), Lane::Waiting, facts});
  }


  // The remote control's methods (snake_case arguments, app/dispatch/router.hpp).
  // Throws std::logic_error for an empty name or a second method of that name.
  template <class F>
  void add_method(std::string_view name, F f) {
    add_method_entry(name, MethodEntry{method_handler(std::move(f)), {}});
  }
  void add_method_async(std::string_view name, AsyncHandler h) { add_method_entry(name, MethodEntry{{}, std::move(h)}); }
  void add_method_entry(std::string_view name, MethodEntry e);
  std::shared_ptr<const MethodEntry> find_method(std::string_view name) const;
  // Takes a method out again (tests that stand in for one).
  void remove_method(std::string_view name);
  // The declared method names, in byte order.
  std::vector<std::string> method_names() const;

 private:
  struct Row {
    std::shared_ptr<const CommandSpec> command;
    std::shared_ptr<const MethodEntry> method;
  };
  mutable std::shared_mutex mutex_;
  std::map<std::string, Row, std::less<>> rows_;
};

// The program's table, filled once at start-up by the generated module list and the host; the
// remote control serves it unless told another one (ws::ServerOptions).
Registry& global_registry();

// Hands the call to the command of that name in `registry` and returns true; returns false (call
// released unanswered) when no command has that name. Callable from any thread: synchronous
// commands are queued on the application's serial worker in call order, asynchronous ones on their
// lane. A call handed over is answered exactly once: an exception escaping the adapter, or an
// adapter that drops the call, is answered as a failure.
bool invoke_handler(Call call, base::AppHandle& app, const Registry& registry);

// Routes one remote request to the method of that name in `registry`: calls `done` exactly once,
// on the calling thread for methods that finish at once, or on the thread that completes an
// asynchronous one. A name with no method is answered "Unknown command: <name>".
void route_command(const Registry& registry, std::string cmd, nlohmann::json args, base::AppHandle& app, Done done);

}  // namespace vz::dispatch

namespace vz::modules {
void register_all(vz::dispatch::Registry& r);
}
