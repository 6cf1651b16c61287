#include "app/shell/bridge.hpp"

#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/startup_trace.hpp"

#include "core/json/writer.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <utility>

namespace vz::shell {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Answers one request exactly once. A call dropped without an answer (a command that lost
// its resolver) is answered with an error instead of leaving the page's promise pending.
struct Pending {
  nlohmann::json id;
  std::string name;
  SendFn send;
  std::atomic<bool> done{false};

  void answer(dispatch::Answer a) {
    if (done.exchange(true)) return;
    send(Bridge::reply_text(id, std::move(a)));
    if (startup_trace_on()) startup_mark("commande " + name + " répondue");
  }
  ~Pending() {
    if (!done.load())
      send(Bridge::reply_text(id, dispatch::Answer::error("Command " + name + " ended without an answer")));
  }
};

}  // namespace

Bridge::Bridge(base::AppHandle& app, const dispatch::Registry& table)
    : Bridge(app, [&table](dispatch::Call call, base::AppHandle& a) { return dispatch::invoke_handler(std::move(call), a, table); }) {}

Bridge::Bridge(base::AppHandle& app, CommandHandler commands) : app_(app), commands_(std::move(commands)) {}

namespace {
std::string text_reply_head(const nlohmann::json& id) { return "{\"id\":" + json_text(id) + ",\"ok\":true,\"value\":"; }
}  // namespace

std::string Bridge::reply_text(const nlohmann::json& id, dispatch::Answer&& answer) {
  if (!answer.ok || !answer.is_text) return reply_text(id, std::as_const(answer));
  // The record's own text, as the value of the reply (moved within its buffer when it has room).
  std::string text = std::move(answer.value.get_ref<std::string&>());
  text.insert(0, text_reply_head(id));
  text += '}';
  return text;
}

std::string Bridge::reply_text(const nlohmann::json& id, const dispatch::Answer& answer) {
  if (answer.ok && answer.is_text) {
    // The record's own text, as the value of the reply.
    const std::string& text = answer.value.get_ref<const std::string&>();
    std::string out = text_reply_head(id);
    out.reserve(out.size() + text.size() + 1);
    out += text;
    out += '}';
    return out;
  }
  // Records keep their declared field order on their way to the page.
  nlohmann::ordered_json m = {{"id", nlohmann::ordered_json(id)}, {"ok", answer.ok}};
  m[answer.ok ? "value" : "error"] = answer.value;
  return json_text(m);
}

std::string Bridge::event_text(std::string_view event, const nlohmann::json& payload) {
  return json_text(nlohmann::json{{"event", std::string(event)}, {"payload", payload}});
}

std::string Bridge::receive_script(std::string_view message) {
  constexpr std::string_view head = "window.__vizaravu_receive && window.__vizaravu_receive(";
  std::string out;
  out.reserve(head.size() + message.size() + message.size() / 4 + 4);  // room for the escaped quotes
  out += head;
  json::append_string(out, message);
  out += ')';
  return out;
}

void Bridge::handle_message(std::string_view text, SendFn send) {
  auto read = read_bridge_message(text);
  if (!read) {
    // A message that names no call is answered all the same, under a null id: no page call waits
    // on it, and whoever sent it learns why it was not read.
    if (!read.error().id) util::logger(log_target::kShell)->warn("bridge: message illisible : {}", read.error().text);
    send(reply_text(read.error().id.value_or(nlohmann::json(nullptr)), dispatch::Answer::error(read.error().text)));
    return;
  }
  const nlohmann::json id = std::move(read->id);
  std::string name = std::move(read->cmd);
  nlohmann::json args = std::move(read->args);
  if (startup_trace_on()) startup_mark("commande " + name + " reçue");

  auto pending = std::make_shared<Pending>();
  pending->id = id;
  pending->name = name;
  pending->send = std::move(send);
  dispatch::Resolver resolve = [pending](dispatch::Answer a) { pending->answer(std::move(a)); };

  dispatch::Call call{name, dispatch::Payload{std::move(args)}, std::move(resolve)};
  bool taken = false;
  try {
    taken = commands_(std::move(call), app_);
  } catch (const std::exception& e) {
    pending->answer(dispatch::Answer::error(e.what()));
    return;
  }
  if (!taken) pending->answer(dispatch::Answer::error(dispatch::not_found_text(name)));
}

}  // namespace vz::shell
