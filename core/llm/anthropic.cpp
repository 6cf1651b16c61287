// Anthropic messages API: POST {base}/messages (whole answer, or server-sent events when streamed),
// model list through the OpenAI-style helper.
#include "core/util/log_targets.hpp"
#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/llm/openai_format.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm::detail {

namespace {

const std::string kTarget = log_target::chat_service(provider_id(ProviderKind::Anthropic));
constexpr const char* kMissingKey = "ANTHROPIC_API_KEY not set";
constexpr const char* kVersion = "2023-06-01";
// Sent when the caller sets no limit: the messages API requires max_tokens, so unlike the
// temperature it cannot simply be left out.
constexpr std::uint32_t kDefaultMaxTokens = 4096;

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// One block of an answer. The text is optional because blocks of other types carry none; such a
// block must still be read, so that read_answer can pass over it without losing the whole answer.
struct AnthropicContent {
  std::string type;
  std::optional<std::string> text;
};
// The counts of a whole answer, both required when usage is present, unlike those of StreamUsage.
struct AnthropicUsage {
  std::uint32_t input_tokens = 0, output_tokens = 0;
};
struct AnthropicResponse {
  std::optional<std::string> id, model;
  std::vector<AnthropicContent> content;
  std::optional<std::string> stop_reason;
  std::optional<AnthropicUsage> usage;
};
struct AnthropicErrorDetail {
  std::optional<std::string> type;
  std::string message;
};
struct AnthropicError {
  AnthropicErrorDetail error;
};
// One shape for the deltas of two different events: "content_block_delta" fills text,
// "message_delta" fills stop_reason. All three fields are optional because no single event carries
// them all.
struct StreamDelta {
  std::optional<std::string> type, text, stop_reason;
};
// Usage inside stream events: the service sends only the counts that changed ("message_delta" carries
// {"output_tokens": n} alone), so a missing count reads as 0 here; otherwise every real "message_delta"
// would be unreadable and its stop reason lost.
struct StreamUsage {
  std::uint32_t input_tokens = 0, output_tokens = 0;
};
struct StreamMessage {
  std::optional<std::string> id, model;
  std::optional<StreamUsage> usage;
};
// One shape for the stream events read here, whatever their type. Only the type is required, since
// parse_anthropic_event chooses by it which other part to look at.
struct StreamEvent {
  std::string type;
  std::optional<StreamMessage> message;
  std::optional<StreamDelta> delta;
  std::optional<StreamUsage> usage;
};

Result read_value(const Node& in, AnthropicContent& c) {
  Record r(in, "struct AnthropicContent");
  r.keyed_only().required("type", c.type).optional("text", c.text);
  return r.finish();
}
Result read_value(const Node& in, AnthropicUsage& u) {
  Record r(in, "struct AnthropicUsage");
  r.keyed_only().required("input_tokens", u.input_tokens).required("output_tokens", u.output_tokens);
  return r.finish();
}
Result read_value(const Node& in, AnthropicResponse& v) {
  Record r(in, "struct AnthropicResponse");
  // Only the content is required: a body without it becomes a parse error in read_answer instead
  // of passing for an empty answer. The other fields may be missing, and read_answer copes with
  // that.
  r.keyed_only()
      .optional("id", v.id)
      .optional("model", v.model)
      .required("content", v.content)
      .optional("stop_reason", v.stop_reason)
      .optional("usage", v.usage);
  return r.finish();
}
Result read_value(const Node& in, AnthropicErrorDetail& d) {
  Record r(in, "struct AnthropicErrorDetail");
  // Without a message the whole error body counts as unreadable, and map_anthropic_error then
  // falls back on the raw body.
  r.keyed_only().optional("type", d.type).required("message", d.message);
  return r.finish();
}
Result read_value(const Node& in, AnthropicError& e) {
  Record r(in, "struct AnthropicError");
  r.keyed_only().required("error", e.error);
  return r.finish();
}
Result read_value(const Node& in, StreamDelta& d) {
  Record r(in, "struct StreamDelta");
  r.keyed_only().optional("type", d.type).optional("text", d.text).optional("stop_reason", d.stop_reason);
  return r.finish();
}
Result read_value(const Node& in, StreamUsage& u) {
  Record r(in, "struct StreamUsage");
  r.keyed_only().defaulted("input_tokens", u.input_tokens, 0u).defaulted("output_tokens", u.output_tokens, 0u);
  return r.finish();
}
Result read_value(const Node& in, StreamMessage& m) {
  Record r(in, "struct StreamMessage");
  r.keyed_only().optional("id", m.id).optional("model", m.model).optional("usage", m.usage);
  return r.finish();
}
Result read_value(const Node& in, StreamEvent& e) {
  Record r(in, "struct StreamEvent");
  r.keyed_only().required("type", e.type).optional("message", e.message).optional("delta", e.delta).optional("usage", e.usage);
  return r.finish();
}

// The messages API takes the system prompt as a field of its own, not as a turn, so the turns are
// walked twice: once for the system text, once for the conversation. Optional settings are left
// out when unset, which leaves the service its own defaults.
std::string build_anthropic_request(const std::string& model, const std::vector<ChatMessage>& messages,
                                    const CompletionOptions& o, bool stream) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["max_tokens"] = o.max_tokens.value_or(kDefaultMaxTokens);
  for (const auto& m : messages)
    if (m.role == ChatRole::System) {
      body["system"] = m.content;  // the first system turn; later ones are not sent
      break;
    }
  body["messages"] = nlohmann::ordered_json::array();
  for (const auto& m : messages) {
    // Skips all system turns, not just the one sent above: system A, user, system B gives
    // "system": A and a single user message.
    if (m.role == ChatRole::System) continue;
    nlohmann::ordered_json e;
    e["role"] = m.role == ChatRole::Assistant ? "assistant" : "user";
    e["content"] = m.content;
    body["messages"].push_back(std::move(e));
  }
  if (o.temperature) body["temperature"] = float_json(*o.temperature);
  if (!o.stop.empty()) body["stop_sequences"] = o.stop;
  body["stream"] = stream;
  return compact(body);
}

// Turns a failed answer into an error kind the callers can tell apart. Both complete (through
// run_completion) and stream use it, so a status means the same in the two modes.
LlmError map_anthropic_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  auto e = vz::json::read_text_as<AnthropicError>(body);
  auto st = static_cast<std::uint16_t>(status);
  // A body that is not the service's error JSON, such as a proxy's page, is kept whole beside its
  // status. A 401 of this sort is thus an Api error, not an Authentication one.
  if (!e) return LlmError::api(st, std::string(body));
  const auto& msg = e->error.message;
  switch (status) {
    case 400:
      // A 400 counts as InvalidRequest only when the service names that type; otherwise it stays
      // an Api error with status 400.
      if (e->error.type && *e->error.type == "invalid_request_error")
        return LlmError::make(LlmErrorKind::InvalidRequest, msg);
      return LlmError::api(st, msg);
    case 401: return LlmError::authentication(msg);
    case 404: return LlmError::make(LlmErrorKind::ModelNotFound, msg);
    // The service's message is dropped here: what the caller needs is the delay, which comes from
    // outside the body.
    case 429: return LlmError::rate_limited(retry_after);
    // 529 is the service's own status for overload, outside the standard HTTP ones.
    case 529: return LlmError::api(st, "API overloaded");
    default: return LlmError::api(st, msg);
  }
}

// What one stream event adds to the answer. A chunk with nothing set is valid and changes nothing.
struct AnthropicChunk {
  std::optional<std::string> text;
  std::optional<std::string> finish_reason;
  bool end = false;  // "message_stop"
};

// None stands both for an unreadable payload and for an event that adds nothing, such as "ping" or
// "message_start"; the stream goes on in both cases.
std::optional<AnthropicChunk> parse_anthropic_event(std::string_view payload) {
  auto ev = vz::json::read_text_as<StreamEvent>(payload);
  if (!ev) return std::nullopt;
  AnthropicChunk c;
  if (ev->type == "content_block_delta") {
    // A delta of another kind has no text, so the chunk stays empty and nothing is sent.
    if (ev->delta) c.text = ev->delta->text;
  } else if (ev->type == "message_delta") {
    if (ev->delta) c.finish_reason = ev->delta->stop_reason;
  } else if (ev->type == "message_stop") {
    c.end = true;
  } else {
    return std::nullopt;
  }
  return c;
}

// Joins the text blocks in order without a separator: "ab" then "c" gives "abc". An answer with no
// text block gives empty content, not an error.
LlmResult<LlmResponse> read_answer(std::string_view body, const std::string& model) {
  auto parsed = vz::json::read_text_as<AnthropicResponse>(body);
  if (!parsed) return std::unexpected(parse_error(parsed.error()));
  LlmResponse out;
  for (const auto& c : parsed->content)
    if (c.type == "text" && c.text) out.content += *c.text;
  out.model = parsed->model.value_or(model);
  // The service sends no total, so it is added up here: 12 in and 30 out give 42. Without usage
  // the field stays unset instead of reading as zero.
  if (parsed->usage)
    out.usage = TokenUsage{parsed->usage->input_tokens, parsed->usage->output_tokens,
                           parsed->usage->input_tokens + parsed->usage->output_tokens};
  out.finish_reason = parsed->stop_reason;
  return out;
}

class AnthropicProvider final : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  std::string name() const override { return "anthropic"; }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  LlmResult<std::vector<std::string>> list_models() const override {
    return with_key(kMissingKey, [&](const std::string& key) {
      // The service takes its key in x-api-key, not in an Authorization header, and wants the
      // version header on model lists too.
      return fetch_model_ids(client_, base_url() + "/models",
                                     {{"x-api-key", key}, {"anthropic-version", kVersion}}, cfg_.timeout_ms);
    });
  }

  // Shared by complete and stream, so both send the same headers; they differ in the body's
  // "stream" flag and in how the answer is read.
  net::HttpRequest post(const std::string& url, const std::string& key, std::string body) const {
    net::HttpRequest req = net::HttpRequest::post(url, {}, "");
    req.headers = {{"x-api-key", key}, {"anthropic-version", kVersion}, {"Content-Type", "application/json"}};
    req.body = std::move(body);
    return req;
  }

  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    return with_key(kMissingKey, [&](const std::string& key) {
      return run_completion(client_,
                            cancellable(post(base_url() + "/messages", key, build_anthropic_request(model, messages, options, false)), options),
                            {kTarget, "Anthropic", model, timeout_for(options), map_anthropic_error},
                            [&](std::string_view body) { return read_answer(body, model); });
    });
  }

  // Sends the pieces to the sender as they come and also gathers them, so the caller gets the
  // whole text at the end. The result names the requested model and carries no usage.
  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    auto key = key_or(kMissingKey);
    if (!key) return std::unexpected(key.error());
    auto log = util::logger(kTarget);
    std::string url = base_url() + "/messages";
    log->debug("Anthropic streaming request to {} with model {}", url, model);
    std::string full;
    std::optional<std::string> finish;
    // Called for each line; false asks for the reading to stop, which happens only when the
    // receiver is gone. Lines that cannot be used return true, so one of them does not end the
    // answer.
    auto handler = [&](std::string_view line) {
      SseLine ev = parse_sse_line(line);
      // The "event:" lines can be skipped because the JSON of the data line repeats the event's
      // type.
      if (ev.kind != SseKind::Data) return true;
      auto chunk = parse_anthropic_event(ev.value);
      if (!chunk) return true;
      if (chunk->text) {
        log->trace("Chunk: {}", *chunk->text);
        // Added before sending, so the piece is in the full text even if the receiver refuses it.
        full += *chunk->text;
        if (!sender.send(*chunk->text)) {
          log->warn("Stream receiver dropped");
          return false;
        }
      }
      // Taken over only when set, so a later chunk without a reason does not erase it.
      if (chunk->finish_reason) finish = chunk->finish_reason;
      // The end of the message: "end_turn" unless the service already said why it stopped (a
      // "max_tokens" answer must not be reported as complete).
      if (chunk->end && !finish) finish = "end_turn";
      return true;
    };
    auto res = send_streamed(client_, cancellable(post(url, *key, build_anthropic_request(model, messages, options, true)), options),
                             timeout_for(options), cfg_.max_line_bytes, handler);
    // Closed before the result is looked at, so the receiver sees the end after a failure as well
    // as after a success.
    sender.close();
    // The errors pass through redact with the key before they leave, as their text comes from
    // outside and may end up in a log or on screen.
    if (!res) return std::unexpected(redact(res.error(), key.value()));
    if (res->status != 200)
      return std::unexpected(redact(map_anthropic_error(res->status, res->error_body, res->retry_after_secs), key.value()));
    log->debug("Stream completed with {} chars", util::count_chars(full));
    return LlmResponse{std::move(full), model, std::nullopt, std::move(finish)};
  }
};

}  // namespace

std::unique_ptr<LlmProvider> make_anthropic(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<AnthropicProvider>(std::move(cfg), std::move(client));
}

}  // namespace vz::llm::detail
