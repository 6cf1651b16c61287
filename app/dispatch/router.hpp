#pragma once
// The remote control's form of an operation: one call of a method (its snake_case arguments, the
// events it broadcasts after success, its AI action) and the forms of its result. The methods live
// in the operation table beside the page commands (dispatch::Registry, app/dispatch/registry.hpp),
// which the remote control's connections look up (dispatch::route_command). Modules declare an
// operation once for both transports with dispatch::Operations (app/dispatch/operation.hpp); a
// method of its own is declared in the same table:
//
//   r.add_method("list_themes", [](vz::dispatch::MethodCall& c) {
//     return list_themes(c.text("folder"));          // any result form of app/dispatch/answer.hpp
//   });
//   r.add_method("delete_template", [](vz::dispatch::MethodCall& c) -> vz::dispatch::Outcome {
//     auto path = c.text("path");
//     auto r = delete_template(path);
//     if (!r) return std::unexpected(r.error());
//     c.event("template_deleted", {{"path", path}});  // broadcast after success, before the reply
//     return nullptr;
//   });
//   // Long operations: answer later, from any thread, exactly once.
//   r.add_method_async("test_api_key", [](auto call, auto done) {
//     auto provider = call->text("provider");  auto key = call->text("api_key");
//     call->app().spawn([=] { done(test_api_key(provider, key)); });
//   });
//   // AI actions: read every argument, then begin the action (ai_action_start), then run.
//   c.begin_ai_action(vz::dispatch::compile_question_set_action());
//   c.event("compilation_complete", nlohmann::json::object());   // follows ai_action_complete
//
// Argument readers take snake_case keys. Required readers fail with "Missing required field: K" or
// "Invalid value for field 'K': <reason>"; optional readers treat a value of the wrong kind as absent
// (the one reader of app/dispatch/args.hpp, in its remote form).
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
using RouterArgFailure = ArgFailure;

namespace detail {
// The arguments a method call owns, set up before the reader that reads them.
struct OwnedArgs {
  Payload owned;
};
}  // namespace detail

// One call of a method: its arguments, read by the one reader in the remote control's form
// (ArgReader, app/dispatch/args.hpp), the application, the events to broadcast after success.
class MethodCall : private detail::OwnedArgs, public ArgReader {
 public:
  MethodCall(std::string method, nlohmann::json args, base::AppHandle& app)
      : detail::OwnedArgs{Payload{std::move(args)}}, ArgReader(owned, method, app, ArgForm::Remote), method_(std::move(method)) {}
  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;

  const std::string& method() const { return method_; }
  const nlohmann::json& args() const { return all(); }

  // A change event broadcast after the method succeeded, before its reply (in the order given).
  void event(std::string name, nlohmann::json data) { events_.emplace_back(std::move(name), std::move(data)); }

  // Declares this call an AI action and broadcasts ai_action_start now. Call it after reading the
  // arguments; the router then reports ai_action_complete or ai_action_error when the call ends.
  void begin_ai_action(AiActionTexts texts);

 private:
  friend class Router;
  std::string method_;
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

// The remote form of an operation: answered at once (`sync`) or later, exactly once (`async`).
struct MethodEntry {
  Handler sync;
  AsyncHandler async;
};

// A method's handler from `R(MethodCall&)`, R being any result form of app/dispatch/answer.hpp.
template <class F>
Handler method_handler(F f) {
  return Handler([f = std::move(f)](MethodCall& c) mutable -> Outcome {
    using R = std::invoke_result_t<F&, MethodCall&>;
    if constexpr (std::is_void_v<R>) {
      f(c);
      return nlohmann::json(nullptr);
    } else {
      return to_outcome(f(c));
    }
  });
}

}  // namespace vz::dispatch
