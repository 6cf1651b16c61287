#pragma once
// One call of a front-end command as a host hands it over: name, payload, and the resolver
// that answers it exactly once.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vz::shell {
class AppHandle;
}

namespace vz::dispatch {

// The arguments: a JSON value (normally an object keyed by camelCase names) or a raw byte body.
struct Payload {
  std::variant<nlohmann::json, std::vector<std::uint8_t>> body = nlohmann::json::object();

  bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(body); }
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&body); }
};

// Success with a JSON value, or failure with a JSON value (normally a JSON string: the error text).
struct Answer {
  bool ok = true;
  nlohmann::json value;

  static Answer success(nlohmann::json v) { return {true, std::move(v)}; }
  static Answer failure(nlohmann::json v) { return {false, std::move(v)}; }
  static Answer error(const std::string& text) { return {false, nlohmann::json(text)}; }
};

using Resolver = std::function<void(Answer)>;

struct Call {
  std::string name;
  Payload payload;
  Resolver resolve;
};

// Hands the call to the command of that name and returns true; returns false (call released
// unanswered) when no command has that name. Callable from any thread: synchronous commands
// are queued on the application's serial worker in call order, asynchronous ones on its runtime.
bool invoke_handler(Call call, shell::AppHandle& app);

// The text the host answers for an unknown name.
inline std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace vz::dispatch
