#pragma once
// The bridge protocol shared by both hosts.
//   request  {"id": <number>, "cmd": <string>, "args": <object>}
//   reply    {"id": n, "ok": true, "value": <json>} | {"id": n, "ok": false, "error": <json>}
//   event    {"event": <name>, "payload": <json>}
// Every request goes to the host's command table, which holds the program's commands and the
// shell's own calls ("plugin:...", see plugins/plugins.hpp); a name nobody declared is answered
// "Command X not found".
#include "app/dispatch/call.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vz::dispatch {
class Registry;
}

namespace vz::base {
class AppHandle;
}

namespace vz::shell {


// Delivers one message text to the page that sent the request. Must be callable from any
// thread; replies may arrive in any order.
using SendFn = std::function<void(std::string text)>;

// Compact JSON text; invalid UTF-8 is replaced rather than thrown on.
std::string json_text(const nlohmann::json& value);

// Hands a call to the command table; false when no command has that name.
using CommandHandler = std::function<bool(dispatch::Call call, base::AppHandle& app)>;

class Bridge {
 public:
  // The calls go to `table` (dispatch::invoke_handler), which outlives the bridge.
  Bridge(base::AppHandle& app, const dispatch::Registry& table);
  // A stand-in table (tests, benchmarks).
  Bridge(base::AppHandle& app, CommandHandler commands);

  // Handles one message of a page. A message that is not an object with a numeric `id` has
  // nobody to answer and is dropped; one without a text `cmd` is answered with an error.
  void handle_message(std::string_view text, SendFn send);

  static std::string reply_text(const nlohmann::json& id, const dispatch::Answer& answer);
  // The same text; a record's own text is taken over and the reply written around it in place.
  static std::string reply_text(const nlohmann::json& id, dispatch::Answer&& answer);
  static std::string event_text(std::string_view event, const nlohmann::json& payload);
  // The script by which the native window hands one message text to its page:
  // window.__vizaravu_receive(<the text as a string literal>).
  static std::string receive_script(std::string_view message);

 private:
  base::AppHandle& app_;
  CommandHandler commands_;
};

}  // namespace vz::shell
