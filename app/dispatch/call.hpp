#pragma once
// One call of a front-end command as a host hands it over: name, payload, and the resolver
// that answers it exactly once.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vz::base {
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
// The value keeps its keys in insertion order: a generic `nlohmann::json` (sorted keys) converts
// in its sorted order, a record written as `ordered_json` keeps its declared order. Hosts send
// `text()` (or splice `value` into an `ordered_json` envelope) so that order reaches the page.
// A large record already written as JSON text (see JsonText) keeps that text as `value`, a string,
// with `is_text` set: hosts put the text itself in their reply, so the page receives the record
// (not a string holding it) and the text is never escaped a second time.
struct Answer {
  bool ok = true;
  nlohmann::ordered_json value;
  bool is_text = false;

  static Answer success(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static Answer failure(nlohmann::ordered_json v) { return {false, std::move(v)}; }
  static Answer error(const std::string& text) { return {false, nlohmann::ordered_json(text)}; }
  // `json` must be one valid JSON value written by the program's own writers.
  static Answer success_text(std::string json) { return {true, nlohmann::ordered_json(std::move(json)), true}; }

  // The compact JSON text of the value.
  std::string text() const { return is_text ? value.get_ref<const std::string&>() : value.dump(); }
};

// The result of an operation that writes its record as JSON text itself: answered as that record.
struct JsonText {
  std::string text;
};

using Resolver = std::function<void(Answer)>;

struct Call {
  std::string name;
  Payload payload;
  Resolver resolve;
};

// The text the host answers for an unknown name.
inline std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace vz::dispatch
