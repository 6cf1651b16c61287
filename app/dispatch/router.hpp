#pragma once
// The method router of the WebSocket remote control: each method is served by the module that owns
// its operation, and the methods the modules declare are the whole set of names. Modules declare an
// operation once for both transports with dispatch::Operations (app/dispatch/operation.hpp), or fill the table
// from their register function:
//
//   vz::dispatch::router_methods().add("list_themes", [](vz::dispatch::MethodCall& c) {
//     return list_themes(c.text("folder"));          // any result form of app/dispatch/answer.hpp
//   });
//   vz::dispatch::router_methods().add("delete_template", [](vz::dispatch::MethodCall& c) -> vz::dispatch::Outcome {
//     auto path = c.text("path");
//     auto r = delete_template(path);
//     if (!r) return std::unexpected(r.error());
//     c.event("template_deleted", {{"path", path}});  // broadcast after success, before the reply
//     return nullptr;
//   });
//   // Long operations: answer later, from any thread, exactly once.
//   vz::dispatch::router_methods().add_async("test_api_key", [](auto call, auto done) {
//     auto provider = call->text("provider");  auto key = call->text("api_key");
//     call->app().spawn([=] { done(test_api_key(provider, key)); });
//   });
//   // AI actions: read every argument, then begin the action (ai_action_start), then run.
//   c.begin_ai_action(vz::dispatch::compile_question_set_action());
//   c.event("compilation_complete", nlohmann::json::object());   // follows ai_action_complete
//
// Argument readers take snake_case keys. Required readers fail with "Missing required field: K" or
// "Invalid value for field 'K': <reason>"; optional readers treat a value of the wrong kind as absent.
// A name nobody declared is answered "Unknown command: <name>".
#include "app/dispatch/answer.hpp"
#include "app/dispatch/args.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/events.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vz::dispatch {

using Outcome = std::expected<nlohmann::json, std::string>;

// A required argument that failed: its text is the error of the reply.
struct RouterArgFailure {
  std::string text;
};

// One call of a method: its arguments, the application, the events to broadcast after success.
class MethodCall {
 public:
  MethodCall(std::string method, nlohmann::json args, base::AppHandle& app)
      : method_(std::move(method)), args_(std::move(args)), app_(app) {}

  const std::string& method() const { return method_; }
  const nlohmann::json& args() const { return args_; }
  base::AppHandle& app() { return app_; }

  // Readers (required ones throw RouterArgFailure).
  std::string text(std::string_view key) { return req(key, dispatch::value_reader<std::string>()); }
  std::optional<std::string> opt_text(std::string_view key) { return opt(key, dispatch::value_reader<std::string>()); }
  std::string text_or(std::string_view key, std::string fallback) {
    auto v = opt_text(key);
    return v ? std::move(*v) : std::move(fallback);
  }
  std::optional<bool> opt_flag(std::string_view key) { return opt(key, dispatch::value_reader<bool>()); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) {
    return opt(key, dispatch::value_reader<std::uint32_t>());
  }
  std::uint32_t u32(std::string_view key) { return req(key, dispatch::value_reader<std::uint32_t>()); }
  std::uint64_t u64(std::string_view key) { return req(key, dispatch::value_reader<std::uint64_t>()); }
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) {
    return opt(key, dispatch::value_reader<std::vector<std::string>>());
  }
  // Any JSON value, null included; the key must be present.
  nlohmann::json value(std::string_view key) { return req(key, dispatch::value_reader<nlohmann::json>()); }

  // A record, read by `reader(const json&) -> std::expected<T, std::string>` (the error is the reason).
  template <class F>
  dispatch::reader_value_t<F> req(std::string_view key, F&& reader) {
    auto r = dispatch::read_required(args_, key, std::forward<F>(reader));
    if (!r) throw RouterArgFailure{dispatch::router_arg_failure(key, r.error())};
    return std::move(*r);
  }
  // Absent, null or not readable: nullopt.
  template <class F>
  std::optional<dispatch::reader_value_t<F>> opt(std::string_view key, F&& reader) {
    auto r = dispatch::read_optional(args_, key, std::forward<F>(reader));
    if (!r && r.error().kind == dispatch::ArgProblem::Own) throw RouterArgFailure{r.error().reason};
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // The managed object of type T; a missing one fails the call with the shell's managed-state text.
  template <class T>
  T& state() {
    auto p = app_.state().get<T>();
    if (!p) throw RouterArgFailure{dispatch::state_not_managed_text(method_)};
    T& ref = *p;
    held_.push_back(std::move(p));
    return ref;
  }

  // A change event broadcast after the method succeeded, before its reply (in the order given).
  void event(std::string name, nlohmann::json data) { events_.emplace_back(std::move(name), std::move(data)); }

  // Declares this call an AI action and broadcasts ai_action_start now. Call it after reading the
  // arguments; the router then reports ai_action_complete or ai_action_error when the call ends.
  void begin_ai_action(AiActionTexts texts);

 private:
  friend class Router;
  std::string method_;
  nlohmann::json args_;
  base::AppHandle& app_;
  std::vector<std::shared_ptr<void>> held_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  struct Action {
    std::string id;
    AiActionTexts texts;
    std::chrono::steady_clock::time_point started;
  };
  std::optional<Action> action_;
};

// The data of a successful result, in any form of app/dispatch/answer.hpp; objects get their keys in
// ascending byte order.
template <class R>
Outcome to_outcome(R&& r) {
  using U = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<U, Outcome>) {
    return std::forward<R>(r);
  } else if constexpr (dispatch::detail::is_expected<U>::value) {
    if (!r) return std::unexpected(std::string(r.error()));
    if constexpr (std::is_void_v<typename U::value_type>)
      return nlohmann::json(nullptr);
    else
      return nlohmann::json(dispatch::to_answer_json(*r));
  } else {
    return nlohmann::json(dispatch::to_answer_json(r));
  }
}

using Handler = std::function<Outcome(MethodCall&)>;
using Done = std::function<void(Outcome)>;
using AsyncHandler = std::function<void(std::shared_ptr<MethodCall>, Done)>;

class MethodTable {
 public:
  // The declared method names, in byte order.
  std::vector<std::string> names() const;

  // Declares a method (std::logic_error for an empty name or a second declaration).
  template <class F>
  void add(std::string_view name, F f) {
    add_handler(name, Handler([f = std::move(f)](MethodCall& c) mutable -> Outcome {
                  using R = std::invoke_result_t<F&, MethodCall&>;
                  if constexpr (std::is_void_v<R>) {
                    f(c);
                    return nlohmann::json(nullptr);
                  } else {
                    return to_outcome(f(c));
                  }
                }));
  }
  void add_handler(std::string_view name, Handler h);
  void add_async(std::string_view name, AsyncHandler h);
  // Removes a registration (tests).
  void remove(std::string_view name);

  struct Entry {
    Handler sync;
    AsyncHandler async;
  };
  std::shared_ptr<const Entry> find(std::string_view name) const;

 private:
  void put(std::string_view name, Entry e);
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

// The process-wide table.
MethodTable& router_methods();

// Routes one request: calls `done` exactly once, on the calling thread for methods that finish at
// once, or on the thread that completes an asynchronous one.
void route_command(std::string cmd, nlohmann::json args, base::AppHandle& app, Done done);
// The same over a given table (tests).
void route_command(const MethodTable& table, std::string cmd, nlohmann::json args, base::AppHandle& app, Done done);

}  // namespace vz::dispatch
