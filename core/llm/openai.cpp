// OpenAI chat completions: POST {base}/chat/completions (whole answer or server-sent events), model list
// through the OpenAI-style helper.
#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/llm/openai_compat.hpp"
#include "core/util/log.hpp"

namespace vz::llm::detail {

namespace {

constexpr const char* kTarget = "da_dodizorir::llm::openai";
constexpr const char* kMissingKey = "OPENAI_API_KEY not set";

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// `content` is a plain string, so a message without text fails to read instead of giving an empty
// one.
struct OpenAIMessage {
  std::string role, content;
};
struct OpenAIDelta {
  std::optional<std::string> content;
};
// A whole answer fills `message` and a streamed chunk fills `delta`. Both are optional so that one
// record can read either.
struct OpenAIChoice {
  std::optional<OpenAIMessage> message;
  std::optional<OpenAIDelta> delta;
  std::optional<std::string> finish_reason;
};
struct OpenAIUsage {
  std::uint32_t prompt_tokens = 0, completion_tokens = 0, total_tokens = 0;
};
struct OpenAIResponse {
  std::optional<std::string> id;
  std::vector<OpenAIChoice> choices;
  std::optional<OpenAIUsage> usage;
  std::optional<std::string> model;
};
// Of the two optional fields only `code` is consulted later, to tell an overlong context from
// other bad requests.
struct OpenAIErrorDetail {
  std::string message;
  std::optional<std::string> type, code;
};
struct OpenAIError {
  OpenAIErrorDetail error;
};

Result read_value(const Node& in, OpenAIMessage& m) {
  Record r(in, "struct OpenAIMessage");
  r.keyed_only().required("role", m.role).required("content", m.content);
  return r.finish();
}
Result read_value(const Node& in, OpenAIDelta& d) {
  Record r(in, "struct OpenAIDelta");
  r.keyed_only().optional("content", d.content);
  return r.finish();
}
Result read_value(const Node& in, OpenAIChoice& c) {
  Record r(in, "struct OpenAIChoice");
  r.keyed_only().optional("message", c.message).optional("delta", c.delta).optional("finish_reason", c.finish_reason);
  return r.finish();
}
// `usage` may be absent from an answer, but when it is there all three counts must be too:
// {"prompt_tokens":5} fails the whole reading.
Result read_value(const Node& in, OpenAIUsage& u) {
  Record r(in, "struct OpenAIUsage");
  r.keyed_only()
      .required("prompt_tokens", u.prompt_tokens)
      .required("completion_tokens", u.completion_tokens)
      .required("total_tokens", u.total_tokens);
  return r.finish();
}
// `choices` must be present but may be an empty list, so code that takes the first entry has to
// check for that.
Result read_value(const Node& in, OpenAIResponse& v) {
  Record r(in, "struct OpenAIResponse");
  r.keyed_only().optional("id", v.id).required("choices", v.choices).optional("usage", v.usage).optional("model", v.model);
  return r.finish();
}
Result read_value(const Node& in, OpenAIErrorDetail& d) {
  Record r(in, "struct OpenAIErrorDetail");
  r.keyed_only().required("message", d.message).optional("type", d.type).optional("code", d.code);
  return r.finish();
}
Result read_value(const Node& in, OpenAIError& e) {
  Record r(in, "struct OpenAIError");
  r.keyed_only().required("error", e.error);
  return r.finish();
}

// The o-series reasoning models refuse `max_tokens` and any temperature but the default: they get
// `max_completion_tokens` and no temperature (the other models keep the classic fields).
bool is_reasoning_model(std::string_view model) {
  // Looks only at the first two characters: "o1-mini" matches, "gpt-4o" fails on its first letter
  // and "omni" on its second. The size test must stay first, as it guards both index reads against
  // a shorter name.
  return model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9';
}

// Shared by complete() and stream(), which differ only in the `stream` flag. Optional settings are
// left out when not given, so the service applies its own defaults.
std::string build_openai_request(const std::string& model, const std::vector<ChatMessage>& messages,
                                 const CompletionOptions& o, bool stream) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array();
  for (const auto& m : messages) {
    nlohmann::ordered_json e;
    e["role"] = std::string(role_text(m.role));
    e["content"] = m.content;
    body["messages"].push_back(std::move(e));
  }
  bool reasoning = is_reasoning_model(model);
  if (o.temperature && !reasoning) body["temperature"] = float_json(*o.temperature);
  // For model "o3" and a limit of 500 this writes "max_completion_tokens":500, and for "gpt-4o" it
  // writes "max_tokens":500.
  if (o.max_tokens) body[reasoning ? "max_completion_tokens" : "max_tokens"] = *o.max_tokens;
  if (!o.stop.empty()) body["stop"] = o.stop;
  body["stream"] = stream;
  // The double braces matter: the inner pair is a key and its value, so the result is the object
  // {"type":"json_object"}.
  if (o.json_mode) body["response_format"] = {{"type", "json_object"}};
  return compact(body);
}

// Turns a failed status into the error kind callers act on, with the service's own message where
// there is one. Both complete() and stream() use it, so the two paths report alike.
LlmError map_api_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  auto e = vz::json::read_text_as<OpenAIError>(body);
  // The cases below apply only to a body in the service's error format. Anything else, such as a
  // proxy's HTML page with status 503, becomes an Api error that keeps the status and the whole
  // text.
  if (!e) return LlmError::api(static_cast<std::uint16_t>(status), std::string(body));
  const auto& msg = e->error.message;
  switch (status) {
    case 400:
      // OpenAI reports an overlong conversation as a plain 400, so only the code tells it apart.
      // Callers get a separate kind because shortening the input can help there.
      if (e->error.code && *e->error.code == "context_length_exceeded")
        return LlmError::make(LlmErrorKind::ContextLength, msg);
      return LlmError::make(LlmErrorKind::InvalidRequest, msg);
    case 401: return LlmError::authentication(msg);
    case 404: return LlmError::make(LlmErrorKind::ModelNotFound, msg);
    // Carries just the waiting time, if one was given, and drops the message.
    case 429: return LlmError::rate_limited(retry_after);
    // Also takes 403 here, so it comes out as Api(403, message) and not as an authentication
    // error.
    default: return LlmError::api(static_cast<std::uint16_t>(status), msg);
  }
}

// Only the first choice counts. An empty list is no failure: the response then has empty content
// and no finish reason, but still a model and any usage.
LlmResult<LlmResponse> read_answer(std::string_view body, const std::string& model) {
  auto parsed = vz::json::read_text_as<OpenAIResponse>(body);
  if (!parsed) return std::unexpected(parse_error(parsed.error()));
  LlmResponse out;
  if (!parsed->choices.empty()) {
    const auto& first = parsed->choices.front();
    if (first.message) out.content = first.message->content;
    out.finish_reason = first.finish_reason;
  }
  out.model = parsed->model.value_or(model);
  if (parsed->usage)
    out.usage = TokenUsage{parsed->usage->prompt_tokens, parsed->usage->completion_tokens, parsed->usage->total_tokens};
  return out;
}

// Each request needs the API key. list_models() and complete() work inside with_key(), while
// stream() fetches the key itself and holds it until the end.
class OpenAIProvider final : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  std::string name() const override { return "openai"; }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  LlmResult<std::vector<std::string>> list_models() const override {
    return with_key(kMissingKey, [&](const std::string& key) {
      // The shared helper maps errors by its own rules, so a 403 on the model list is an
      // authentication error, although map_api_error() gives Api for the same status.
      return compat::fetch_model_ids(client_, base_url() + "/models", {{"Authorization", "Bearer " + key}},
                                     cfg_.timeout_ms);
    });
  }

  // Leaves cancellation and the time-out to the callers. Assigning the header list fixes the
  // order, with the key first.
  net::HttpRequest post(const std::string& url, const std::string& key, std::string body) const {
    net::HttpRequest req = net::HttpRequest::post(url, {}, "");
    req.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    req.body = std::move(body);
    return req;
  }

  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    return with_key(kMissingKey, [&](const std::string& key) {
      // The reader lambda passes the requested model along so that read_answer() can fall back on
      // it.
      return run_completion(client_,
                            cancellable(post(base_url() + "/chat/completions", key,
                                             build_openai_request(model, messages, options, false)),
                                        options),
                            {kTarget, "OpenAI", model, timeout_for(options), map_api_error},
                            [&](std::string_view body) { return read_answer(body, model); });
    });
  }

  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    // Held in a local for the whole call, because both error returns at the end need the key to
    // strike it from their text.
    auto key = key_or(kMissingKey);
    if (!key) return std::unexpected(key.error());
    auto log = util::logger(kTarget);
    std::string url = base_url() + "/chat/completions";
    log->debug("OpenAI streaming request to {} with model {}", url, model);
    std::string gathered;
    std::optional<std::string> finish;
    // Sees one line at a time: true asks for more, false ends the stream. It updates `gathered`
    // and `finish` by reference, so they are complete only once send_streamed() is back.
    auto handler = [&](std::string_view line) {
      SseLine ev = parse_sse_line(line);
      if (ev.kind == SseKind::Done) {
        log->debug("Stream completed");
        return false;
      }
      // Server-sent events also contain lines without data, such as the blank ones between events.
      if (ev.kind != SseKind::Data) return true;
      auto chunk = vz::json::read_text_as<OpenAIResponse>(ev.value);
      // A chunk can come without choices, and front() on an empty list would be undefined
      // behaviour.
      if (!chunk || chunk->choices.empty()) return true;
      const auto& first = chunk->choices.front();
      // Taken before the text is looked at, since the closing chunk may have a reason and no text.
      // It is set only when present, so a later chunk without one does not erase it.
      if (first.finish_reason) finish = first.finish_reason;
      // A chunk may have a delta without content, for instance one that only announces the role.
      if (first.delta && first.delta->content) {
        const std::string& piece = *first.delta->content;
        log->trace("Chunk: {}", piece);
        gathered += piece;
        // Sent after being gathered, so the returned text includes the piece that was refused.
        if (!sender.send(piece)) {
          log->warn("Stream receiver dropped");
          return false;
        }
      }
      return true;
    };
    auto res = send_streamed(client_, cancellable(post(url, *key, build_openai_request(model, messages, options, true)), options),
                             timeout_for(options), cfg_.max_line_bytes, handler);
    // Comes before the error returns, so the receiver is released however the request ended.
    sender.close();
    // An error text may quote parts of the request, so the key is removed from it before it leaves
    // the provider.
    if (!res) return std::unexpected(redact(res.error(), key.value()));
    if (res->status != 200)
      return std::unexpected(redact(map_api_error(res->status, res->error_body, res->retry_after_secs), key.value()));
    // No usage is reported, since the handler does not collect token counts from the chunks.
    return LlmResponse{std::move(gathered), model, std::nullopt, std::move(finish)};
  }
};

}  // namespace

std::unique_ptr<LlmProvider> make_openai(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<OpenAIProvider>(std::move(cfg), std::move(client));
}

}  // namespace vz::llm::detail
