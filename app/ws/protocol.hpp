#pragma once
// The frames of the WebSocket protocol: requests {id, cmd, args, token}, replies
// {id, status, data | error}, relay requests to user-interface clients and their answers.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vz::ws {

struct WsRequest {
  std::string id;
  std::string cmd;
  nlohmann::json args;
  std::string token;
};

// An answer of a user-interface client to a relayed request.
struct UiResponse {
  std::string id = "unknown";
  nlohmann::json data;               // null when absent
  std::optional<std::string> error;  // set when `error` is a string
  std::optional<std::string> token;  // an access token sent along (optional)
};

// What a text frame holds: a relay answer, a request, or the reason it is neither
// (the JSON reader's text, with its position).
using Incoming = std::variant<UiResponse, WsRequest, std::string>;
Incoming read_incoming(std::string_view text);

// Reply frames, compact JSON with the members in the order id, status, data | error.
std::string ok_reply(std::string_view id, const nlohmann::json& data);
std::string error_reply(std::string_view id, std::string_view error);

// The relay request message {"args", "cmd", "id", "type": "ui_request"}.
std::string ui_request_text(std::string_view relay_id, std::string_view ui_cmd, const nlohmann::json& args);

// Removes characters of the Unicode White_Space property at both ends of a UTF-8 text.
std::string_view trim_white_space(std::string_view s);
// Compares two tokens after trimming, in time independent of where they differ.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace vz::ws
