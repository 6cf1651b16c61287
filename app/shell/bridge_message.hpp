#pragma once
// Reading one message of a page: {"id": <number>, "cmd": <string>, "args": <any>}.
// The text goes through the strict JSON reader with its depth limit, like every JSON the program
// receives, so a message nested deeper than the limit is refused before any value is built.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vz::shell {

struct BridgeRequest {
  nlohmann::json id;    // a number
  std::string cmd;
  nlohmann::json args;  // an empty object when absent or null
};

// Why a message is not a request. `id` is set when the message names one (even when the rest of
// it cannot be read): the page is then answered with `text` under that id; without one it is
// answered with `text` under a null id (the sender learns its message was not read).
struct BridgeFault {
  std::optional<nlohmann::json> id;
  std::string text;
};

std::expected<BridgeRequest, BridgeFault> read_bridge_message(std::string_view text);

}  // namespace vz::shell
