#include "app/shell/bridge_message.hpp"

#include "core/json/reader.hpp"

namespace vz::shell {

namespace {

constexpr std::string_view kInvalid = "invalid bridge message: ";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End (one past the closing quote) of the string token that starts at `i`, or npos.
std::size_t string_end(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// End of the value that starts at `i`, skipped without being built (nesting is only counted), or npos.
std::size_t value_end(std::string_view s, std::size_t i) {
  if (i >= s.size()) return std::string_view::npos;
  if (s[i] == '"') return string_end(s, i);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && !is_ws(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
  }
  std::size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = string_end(s, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return std::string_view::npos;
}

// The numeric `id` among the top-level members of a message the reader refused (the last one
// counts, as in a message that reads), so that its sender still gets an answer. Flat values only
// are read; nested ones are skipped.
std::optional<nlohmann::json> salvage_id(std::string_view s) {
  std::optional<nlohmann::json> id;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && is_ws(s[i])) ++i;
  };
  skip();
  if (i >= s.size() || s[i] != '{') return id;
  ++i;
  for (;;) {
    skip();
    if (i >= s.size() || s[i] != '"') return id;
    std::size_t key_end = string_end(s, i);
    if (key_end == std::string_view::npos) return id;
    auto key = json::parse_value(s.substr(i, key_end - i));
    i = key_end;
    skip();
    if (i >= s.size() || s[i] != ':') return id;
    ++i;
    skip();
    std::size_t end = value_end(s, i);
    if (end == std::string_view::npos) return id;
    if (key && key->is_string() && key->get_ref<const std::string&>() == "id") {
      auto v = json::parse_value(s.substr(i, end - i));
      id = (v && v->is_number()) ? std::optional<nlohmann::json>(std::move(*v)) : std::nullopt;
    }
    i = end;
    skip();
    if (i >= s.size() || s[i] != ',') return id;
    ++i;
  }
}

}  // namespace

std::expected<BridgeRequest, BridgeFault> read_bridge_message(std::string_view text) {
  auto msg = json::parse_value(text);
  if (!msg) {
    auto id = salvage_id(text);
    if (id) return std::unexpected(BridgeFault{std::move(id), std::string(kInvalid) + msg.error()});
    return std::unexpected(BridgeFault{std::nullopt, "Message illisible : ce n'est pas un texte JSON (" + msg.error() + ")"});
  }
  if (!msg->is_object())
    return std::unexpected(BridgeFault{std::nullopt, "Message illisible : un objet {id, cmd, args} est attendu"});
  auto id = msg->find("id");
  if (id == msg->end() || !id->is_number())
    return std::unexpected(BridgeFault{std::nullopt, "Message illisible : il ne porte pas d'identifiant numérique (id)"});
  BridgeRequest req;
  req.id = std::move(*id);
  auto cmd = msg->find("cmd");
  if (cmd == msg->end() || !cmd->is_string())
    return std::unexpected(BridgeFault{std::move(req.id), std::string(kInvalid) + "`cmd` must be a string"});
  req.cmd = std::move(cmd->get_ref<std::string&>());
  req.args = nlohmann::json::object();
  if (auto a = msg->find("args"); a != msg->end() && !a->is_null()) req.args = std::move(*a);
  return req;
}

}  // namespace vz::shell
