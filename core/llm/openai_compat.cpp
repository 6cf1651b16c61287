/*
 * Builds, sends and reads non-streamed requests in the OpenAI chat format for services that differ
 * only in address, headers and log label. A chat request goes from build_request_body() through
 * run_completion(), and its answer ends in parse_response() or, on a bad status, in
 * map_compat_error(). The model list takes a shorter path through send_whole() but shares the same
 * error mapping. The private records describe the JSON, and their read_value() overloads are what
 * read_text_as() uses to fill them. Nothing is kept between calls, so callers supply the headers
 * and time-out each time.
 */
#include "core/llm/openai_compat.hpp"

#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"

namespace vz::llm::compat {

namespace {

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

struct CompatMessage {
  std::string role;
  std::string content;
};
// Looser than OpenAI's own record: a missing count reads as 0.
struct CompatUsage {
  std::uint32_t prompt_tokens = 0, completion_tokens = 0, total_tokens = 0;
};
// Has no delta field, as these requests are never streamed.
struct CompatChoice {
  std::optional<CompatMessage> message;
  std::optional<std::string> finish_reason;
};
struct CompatResponse {
  std::vector<CompatChoice> choices;
  std::optional<CompatUsage> usage;
  std::optional<std::string> model;
};
// Reads only the message, since the mapping here decides by status alone and needs no error code.
struct CompatErrorDetail {
  std::string message;
};
struct CompatError {
  CompatErrorDetail error;
};
struct ModelEntry {
  std::string id;
};
struct ModelsResponse {
  std::vector<ModelEntry> data;
};

Result read_value(const Node& in, CompatMessage& m) {
  Record r(in, "struct CompatMessage");
  r.keyed_only().required("role", m.role).required("content", m.content);
  return r.finish();
}
// With {"prompt_tokens":5} the counts are 5, 0 and 0. The total is taken as given and not worked
// out from the other two.
Result read_value(const Node& in, CompatUsage& u) {
  Record r(in, "struct CompatUsage");
  r.keyed_only()
      .defaulted("prompt_tokens", u.prompt_tokens, 0u)
      .defaulted("completion_tokens", u.completion_tokens, 0u)
      .defaulted("total_tokens", u.total_tokens, 0u);
  return r.finish();
}
Result read_value(const Node& in, CompatChoice& c) {
  Record r(in, "struct CompatChoice");
  r.keyed_only().optional("message", c.message).optional("finish_reason", c.finish_reason);
  return r.finish();
}
Result read_value(const Node& in, CompatResponse& v) {
  Record r(in, "struct CompatResponse");
  r.keyed_only().required("choices", v.choices).optional("usage", v.usage).optional("model", v.model);
  return r.finish();
}
Result read_value(const Node& in, CompatErrorDetail& d) {
  Record r(in, "struct CompatErrorDetail");
  r.keyed_only().required("message", d.message);
  return r.finish();
}
Result read_value(const Node& in, CompatError& e) {
  Record r(in, "struct CompatError");
  r.keyed_only().required("error", e.error);
  return r.finish();
}
Result read_value(const Node& in, ModelEntry& e) {
  Record r(in, "struct ModelEntry");
  r.keyed_only().required("id", e.id);
  return r.finish();
}
Result read_value(const Node& in, ModelsResponse& m) {
  Record r(in, "struct ModelsResponse");
  r.keyed_only().required("data", m.data);
  return r.finish();
}

}  // namespace

// Unlike the OpenAI provider's builder it makes no exception for reasoning models: a given
// temperature and "max_tokens" are sent whatever the model name.
std::string build_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                               const CompletionOptions& options) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array();
  for (const auto& m : messages) {
    nlohmann::ordered_json e;
    e["role"] = std::string(role_text(m.role));
    e["content"] = m.content;
    body["messages"].push_back(std::move(e));
  }
  // Asks whether a value was given, so an explicit 0 is still sent.
  if (options.temperature) body["temperature"] = detail::float_json(*options.temperature);
  if (options.max_tokens) body["max_tokens"] = *options.max_tokens;
  if (!options.stop.empty()) body["stop"] = options.stop;
  // Fixed, because parse_response() expects the body to be one complete JSON document.
  body["stream"] = false;
  if (options.json_mode) body["response_format"] = {{"type", "json_object"}};
  return detail::compact(body);
}

LlmResult<LlmResponse> parse_response(std::string_view body, const std::string& requested_model) {
  auto parsed = vz::json::read_text_as<CompatResponse>(body);
  if (!parsed) return std::unexpected(detail::parse_error(parsed.error()));
  LlmResponse out;
  // An empty list is accepted and gives an empty answer instead of an error. The check also keeps
  // front() from being called on nothing.
  if (!parsed->choices.empty()) {
    const auto& first = parsed->choices.front();
    if (first.message) out.content = first.message->content;
    out.finish_reason = first.finish_reason;
  }
  out.model = parsed->model.value_or(requested_model);
  if (parsed->usage)
    out.usage = TokenUsage{parsed->usage->prompt_tokens, parsed->usage->completion_tokens, parsed->usage->total_tokens};
  return out;
}

// The status decides the kind even when the body is not in the error format: a 401 with the plain
// text "denied" becomes an authentication error with that text.
LlmError map_compat_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after_secs) {
  std::string message;
  if (auto e = vz::json::read_text_as<CompatError>(body))
    message = e->error.message;
  else
    message = std::string(body);
  switch (status) {
    case 400: return LlmError::make(LlmErrorKind::InvalidRequest, message);
    case 401:
    case 403: return LlmError::authentication(message);
    case 404: return LlmError::make(LlmErrorKind::ModelNotFound, message);
    // The message worked out above is dropped here, as this kind carries only the waiting time.
    case 429: return LlmError::rate_limited(retry_after_secs);
    default: return LlmError::api(static_cast<std::uint16_t>(status), message);
  }
}

LlmResult<std::vector<std::string>> fetch_model_ids(const net::HttpClient& client, const std::string& url,
                                                    const std::vector<net::Header>& headers, std::uint64_t timeout_ms) {
  net::HttpRequest req = net::HttpRequest::get(url, headers);
  auto res = detail::send_whole(client, std::move(req), timeout_ms);
  if (!res) return std::unexpected(res.error());
  // Only 200 counts as success, so even a 204 goes to the error mapping and comes out as an Api
  // error with that status.
  if (res->status != 200) return std::unexpected(map_compat_error(res->status, res->body, detail::retry_after_secs(*res)));
  auto parsed = vz::json::read_text_as<ModelsResponse>(res->body);
  if (!parsed) return std::unexpected(detail::parse_error(parsed.error()));
  std::vector<std::string> ids;
  ids.reserve(parsed->data.size());
  // The ids are moved out of the parsed list, which is not used again.
  for (auto& e : parsed->data) ids.push_back(std::move(e.id));
  return ids;
}

LlmResult<LlmResponse> chat_completion(const net::HttpClient& client, const std::string& url,
                                       const std::vector<net::Header>& headers, const std::string& model,
                                       const std::vector<ChatMessage>& messages, const CompletionOptions& options,
                                       std::uint64_t timeout_ms, const CompatService& service) {
  net::HttpRequest req = net::HttpRequest::post(url, {}, "");
  // The caller's headers are appended and not merged: a Content-Type among them would be sent as a
  // second header and would not replace this one.
  req.headers.emplace_back("Content-Type", "application/json");
  req.headers.insert(req.headers.end(), headers.begin(), headers.end());
  req.body = build_request_body(model, messages, options);
  // Must be set by hand, since this path does not use cancellable(). Without it a cancelled chat
  // would run on until it finished or timed out.
  req.cancel = options.cancel;
  return detail::run_completion(
      client, std::move(req),
      {service.log_target, service.label, model, timeout_ms,
       [](int status, std::string_view body, std::optional<std::uint64_t> retry) {
         return map_compat_error(status, body, retry);
       }},
      [&](std::string_view body) { return parse_response(body, model); });
}

}  // namespace vz::llm::compat
