#pragma once
// Change events and AI-action notifications for observers of the back end (the front end and the
// WebSocket clients). Every module broadcasts through broadcast_event:
//
//   vz::dispatch::broadcast_event(app, "cache_updated", {{"key", key}});
//
// emits the shell event "ws-broadcast" whose payload is the event object itself,
// {"data": ..., "event": name, "type": "event"} (generic JSON: keys in ascending byte order).
#include "app/base/app_handle.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vz::dispatch {

inline constexpr std::string_view kBroadcastEvent = "ws-broadcast";

// The event object {"type": "event", "event": name, "data": data}.
nlohmann::json event_object(std::string_view name, nlohmann::json data);
// Emits "ws-broadcast" with the event object. Never fails; a failing listener is ignored.
void broadcast_event(base::AppHandle& app, std::string_view name, nlohmann::json data);

// Milliseconds since the UNIX epoch by the system clock (0 for a clock set before 1970).
std::uint64_t now_millis();

struct AiActionStart {
  std::string action_id;
  std::string action_type;
  std::string label;
  std::string detail;
  std::uint64_t timestamp = 0;
};
struct AiActionComplete {
  std::string action_id;
  std::string action_type;
  bool success = true;
  std::string result_summary;
  std::uint64_t duration_ms = 0;
};
struct AiActionError {
  std::string action_id;
  std::string action_type;
  std::string error;
  std::string detail;
};

nlohmann::json to_json_value(const AiActionStart& a);
nlohmann::json to_json_value(const AiActionComplete& a);
nlohmann::json to_json_value(const AiActionError& a);

// Each converts its record and broadcasts it under `name` ("ai_action_start", ...).
void emit_ai_action_start(base::AppHandle& app, std::string_view name, const AiActionStart& a);
void emit_ai_action_complete(base::AppHandle& app, std::string_view name, const AiActionComplete& a);
void emit_ai_action_error(base::AppHandle& app, std::string_view name, const AiActionError& a);

// The texts of one AI action, as the router's long methods describe themselves.
struct AiActionTexts {
  std::string label;         // start: short French title
  std::string detail;        // start: one line of context
  std::string error_detail;  // error: context, possibly empty
  // Completion summary from the reply data of a successful call.
  std::function<std::string(const nlohmann::json& data)> summary;
  // A successful call whose result itself reports a failure (for example a compilation answering
  // success false): the error text to report instead of a completion; nullopt when it succeeded.
  std::function<std::optional<std::string>(const nlohmann::json& data)> failure;
};

// The texts of the four long methods.
AiActionTexts compile_question_set_action();
AiActionTexts generate_question_action(std::string_view classe, std::string_view theme, std::string_view provider);
AiActionTexts generate_batch_from_template_action(std::uint32_t count, std::string_view template_path);
AiActionTexts compile_progression_batch_action(std::string_view class_id, std::uint64_t period_index);

}  // namespace vz::dispatch
