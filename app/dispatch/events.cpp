/*
 * Builds the JSON events observers receive and the French texts that describe long AI actions. An
 * action record goes through its to_json_value overload, is wrapped by event_object and leaves
 * through broadcast_event, the one place here that calls the shell's emit. The *_action functions
 * emit nothing: they return texts and callbacks to be applied later to the reply data. No state is
 * kept between calls.
 */
#include "app/dispatch/events.hpp"

#include "core/json/writer.hpp"

#include <chrono>

namespace vz::dispatch {

using json = nlohmann::json;

json event_object(std::string_view name, json data) {
  json e = json::object();
  e["type"] = "event";
  e["event"] = std::string(name);
  e["data"] = std::move(data);
  return e;
}

// Wrapping the data happens inside the try as well, so an exception from building the event is
// dropped just like one from emit.
void broadcast_event(base::AppHandle& app, std::string_view name, json data) {
  try {
    app.emit(std::string(kBroadcastEvent), event_object(name, std::move(data)));
  } catch (...) {
    // An observer that fails changes nothing for the caller.
  }
}

std::uint64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // The clamp comes before the cast because a negative count would wrap: -1 would become
  // 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Each inner pair starts with a string, which is what makes nlohmann::json read the braces as an
// object and not as an array of arrays.
json to_json_value(const AiActionStart& a) {
  return json{{"action_id", a.action_id},
              {"action_type", a.action_type},
              {"label", a.label},
              {"detail", a.detail},
              {"timestamp", a.timestamp}};
}
json to_json_value(const AiActionComplete& a) {
  return json{{"action_id", a.action_id},
              {"action_type", a.action_type},
              {"success", a.success},
              {"result_summary", a.result_summary},
              {"duration_ms", a.duration_ms}};
}
json to_json_value(const AiActionError& a) {
  return json{{"action_id", a.action_id}, {"action_type", a.action_type}, {"error", a.error}, {"detail", a.detail}};
}

void emit_ai_action_start(base::AppHandle& app, std::string_view name, const AiActionStart& a) {
  broadcast_event(app, name, to_json_value(a));
}
void emit_ai_action_complete(base::AppHandle& app, std::string_view name, const AiActionComplete& a) {
  broadcast_event(app, name, to_json_value(a));
}
void emit_ai_action_error(base::AppHandle& app, std::string_view name, const AiActionError& a) {
  broadcast_event(app, name, to_json_value(a));
}

AiActionTexts compile_question_set_action() {
  AiActionTexts t;
  t.label = "Compilation LaTeX";
  t.detail = "Compilation d'un jeu de questions";
  t.summary = [](const json&) { return std::string("Compilation réussie"); };
  // A compiler failure comes back as a result with success false: it is an error, not a success.
  t.failure = [](const json& data) -> std::optional<std::string> {
    auto it = data.is_object() ? data.find("success") : data.end();
    // Only an explicit boolean false is a failure; null, {} and {"success": "no"} all give
    // nullopt. The end test must precede it->, which may not be dereferenced at end.
    if (!data.is_object() || it == data.end() || !it->is_boolean() || it->get<bool>()) return std::nullopt;
    std::string text = "Compilation échouée";
    // Only the first array entry is quoted: errors ["a", "b"] gives "Compilation échouée: a". An
    // empty array, an empty string or another type leaves the bare text.
    auto errs = data.find("errors");
    if (errs != data.end() && errs->is_array() && !errs->empty() && (*errs)[0].is_string())
      text += ": " + (*errs)[0].get<std::string>();
    else if (errs != data.end() && errs->is_string() && !errs->get<std::string>().empty())
      text += ": " + errs->get<std::string>();
    return text;
  };
  return t;
}

AiActionTexts generate_question_action(std::string_view classe, std::string_view theme, std::string_view provider) {
  AiActionTexts t;
  t.label = "Génération IA - " + std::string(classe) + " " + std::string(theme);
  t.detail = "Provider: " + std::string(provider);
  t.error_detail = "Classe: " + std::string(classe) + ", Thème: " + std::string(theme);
  // The theme comes from the reply, not from the argument; without a string there, the summary
  // ends after the colon.
  t.summary = [](const json& data) {
    std::string theme_of_result;
    if (data.is_object()) {
      auto it = data.find("theme");
      if (it != data.end() && it->is_string()) theme_of_result = it->get<std::string>();
    }
    return "Question générée: " + theme_of_result;
  };
  return t;
}

AiActionTexts generate_batch_from_template_action(std::uint32_t count, std::string_view template_path) {
  AiActionTexts t;
  t.label = "Génération batch (" + vz::json::number_text(count) + " questions)";
  t.detail = std::string(template_path);
  // failure stays an empty std::function here, and calling one throws std::bad_function_call, so
  // test it first.
  t.summary = [count](const json&) { return vz::json::number_text(count) + " questions générées"; };
  return t;
}

AiActionTexts compile_progression_batch_action(std::string_view class_id, std::uint64_t period_index) {
  AiActionTexts t;
  t.label = "Compilation batch - " + std::string(class_id);
  // The index counts from zero, the label from one: index 0 reads "Période 1".
  t.detail = "Période " + vz::json::number_text(period_index + 1);
  t.error_detail = "Classe: " + std::string(class_id);
  // The callback outlives this call, so it owns a copy of the id; the string_view's text may be
  // gone by then.
  t.summary = [id = std::string(class_id)](const json&) { return "Batch démarré pour " + id; };
  return t;
}

}  // namespace vz::dispatch
