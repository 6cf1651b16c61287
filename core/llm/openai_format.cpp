// The one client of the OpenAI chat-completions format (openai_format.hpp), parameterised by the
// service's row.
#include "core/llm/openai_format.hpp"

#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

namespace vz::llm::detail {

namespace {

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// The records of the format, in the dialect of a row: the names the JSON reader gives them in its
// texts ("struct OpenAIResponse", "struct CompatResponse", ...) and whether the token counts of
// `usage` are required.
// OpenAI's own records also read the fields that only its answers carry (the answer's "id", a
// choice's "delta", an error's "type" and "code"): one of the wrong JSON type fails the reading.
template <OpenAiRecords R, bool UsageRequired>
struct Dialect {
  // Decides at compile time which readers look at the fields that only OpenAI's records have.
  static constexpr bool kOpenAI = R == OpenAiRecords::OpenAI;
  // Returns a reference to a static string, which stays valid for the rest of the program. The
  // statics are built once for each dialect, on first use. The two arrays are matched by position,
  // so a new record name needs an entry at the same index in both.
  static const std::string& name(std::string_view record) {
    static const std::string names[] = {"Message", "Delta", "Choice", "Usage", "Response", "ErrorDetail", "Error"};
    static const std::string full[] = {
        prefixed(names[0]), prefixed(names[1]), prefixed(names[2]), prefixed(names[3]),
        prefixed(names[4]), prefixed(names[5]), prefixed(names[6])};
    for (std::size_t i = 0; i < std::size(names); ++i)
      if (names[i] == record) return full[i];
    // Reached only for a name that is not in the table, and falls back on the "Response" entry.
    return full[4];
  }
  static std::string prefixed(std::string_view record) {
    // Gives "struct OpenAIUsage" in one dialect and "struct CompatUsage" in the other.
    return std::string("struct ") + (R == OpenAiRecords::OpenAI ? "OpenAI" : "Compat") + std::string(record);
  }
};

// Calls fn(Dialect<...>{}) with the row's dialect.
template <class Fn>
auto with_dialect(const OpenAiFormat& f, Fn&& fn) {
  // Turns two runtime settings of the row into a type, so the readers can choose their fields with
  // `if constexpr`. All four calls are compiled whatever the row says, and fn must return the same
  // type from each.
  if (f.records == OpenAiRecords::OpenAI)
    return f.usage_required ? fn(Dialect<OpenAiRecords::OpenAI, true>{}) : fn(Dialect<OpenAiRecords::OpenAI, false>{});
  return f.usage_required ? fn(Dialect<OpenAiRecords::Compat, true>{}) : fn(Dialect<OpenAiRecords::Compat, false>{});
}

// D does not appear among the members. It only marks the type, so that the matching read_value()
// knows which dialect to read.
template <class D>
struct Message {
  std::string role, content;
};
template <class D>
struct Delta {
  std::optional<std::string> content;
};
// `delta` is filled only in the OpenAI dialect and otherwise stays empty.
template <class D>
struct Choice {
  std::optional<Message<D>> message;
  std::optional<Delta<D>> delta;
  std::optional<std::string> finish_reason;
};
// The zeros are what a missing count reads as where the dialect does not require it.
template <class D>
struct Usage {
  std::uint32_t prompt_tokens = 0, completion_tokens = 0, total_tokens = 0;
};
template <class D>
struct Response {
  std::optional<std::string> id;
  std::vector<Choice<D>> choices;
  std::optional<Usage<D>> usage;
  std::optional<std::string> model;
};
template <class D>
struct ErrorDetail {
  std::string message;
  std::optional<std::string> type, code;
};
template <class D>
struct Error {
  ErrorDetail<D> error;
};
// Needs no dialect, because the model list is read alike for each row.
struct ModelEntry {
  std::string id;
};
struct ModelsResponse {
  std::vector<ModelEntry> data;
};

template <class D>
Result read_value(const Node& in, Message<D>& m) {
  Record r(in, D::name("Message"));
  r.keyed_only().required("role", m.role).required("content", m.content);
  return r.finish();
}
template <class D>
Result read_value(const Node& in, Delta<D>& d) {
  Record r(in, D::name("Delta"));
  r.keyed_only().optional("content", d.content);
  return r.finish();
}
template <class D>
Result read_value(const Node& in, Choice<D>& c) {
  Record r(in, D::name("Choice"));
  r.keyed_only().optional("message", c.message);
  // The other dialect passes over a delta altogether. stream() takes its text from there, so a row
  // that streams has to use the OpenAI records or it would deliver nothing.
  if constexpr (D::kOpenAI) r.optional("delta", c.delta);
  r.optional("finish_reason", c.finish_reason);
  return r.finish();
}
// Spells out the Dialect parameters where the other readers take a plain D, because it needs
// UsageRequired, which the dialect does not expose as a member.
template <OpenAiRecords R, bool UsageRequired>
Result read_value(const Node& in, Usage<Dialect<R, UsageRequired>>& u) {
  Record r(in, Dialect<R, UsageRequired>::name("Usage"));
  r.keyed_only();
  // If {"prompt_tokens":5} arrives as usage, the strict form fails the whole answer and the
  // lenient one reads 5, 0 and 0.
  if constexpr (UsageRequired)
    r.required("prompt_tokens", u.prompt_tokens)
        .required("completion_tokens", u.completion_tokens)
        .required("total_tokens", u.total_tokens);
  else
    r.defaulted("prompt_tokens", u.prompt_tokens, 0u)
        .defaulted("completion_tokens", u.completion_tokens, 0u)
        .defaulted("total_tokens", u.total_tokens, 0u);
  return r.finish();
}
template <class D>
Result read_value(const Node& in, Response<D>& v) {
  Record r(in, D::name("Response"));
  r.keyed_only();
  if constexpr (D::kOpenAI) r.optional("id", v.id);
  // `choices` has to be present but may be empty, which read_response() reports through
  // has_choice.
  r.required("choices", v.choices).optional("usage", v.usage).optional("model", v.model);
  return r.finish();
}
template <class D>
Result read_value(const Node& in, ErrorDetail<D>& d) {
  Record r(in, D::name("ErrorDetail"));
  r.keyed_only().required("message", d.message);
  // Without this step `code` stays empty, so only OpenAI-style errors can be recognised as an
  // overlong context.
  if constexpr (D::kOpenAI) r.optional("type", d.type).optional("code", d.code);
  return r.finish();
}
template <class D>
Result read_value(const Node& in, Error<D>& e) {
  Record r(in, D::name("Error"));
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

// What an answer gives: its first choice's text and finish reason, its model and usage.
struct Answer {
  std::optional<std::string> message_content;  // the first choice's message
  std::optional<std::string> delta_content;    // the first choice's delta (a streamed chunk)
  // Lets stream() tell a chunk without choices from one whose choice has no text.
  bool has_choice = false;
  std::optional<std::string> finish_reason;
  std::optional<std::string> model;
  std::optional<TokenUsage> usage;
};
// Reads a whole answer or a streamed chunk in the row's dialect and copies it into the
// dialect-free Answer, so the templates end here. A failure is the JSON reader's plain text, which
// read_answer() wraps as a parse error and stream() ignores.
std::expected<Answer, std::string> read_response(const OpenAiFormat& format, std::string_view text) {
  // The argument is an empty tag whose type alone is used. The return type is spelled out because
  // a bare std::unexpected and an Answer would not deduce to one type.
  return with_dialect(format, [&](auto d) -> std::expected<Answer, std::string> {
    auto parsed = vz::json::read_text_as<Response<decltype(d)>>(text);
    if (!parsed) return std::unexpected(parsed.error());
    Answer a;
    if (!parsed->choices.empty()) {
      const auto& first = parsed->choices.front();
      a.has_choice = true;
      if (first.message) a.message_content = first.message->content;
      // The delta's content is itself optional, so a delta that brings no text leaves
      // delta_content empty.
      if (first.delta) a.delta_content = first.delta->content;
      a.finish_reason = first.finish_reason;
    }
    a.model = parsed->model;
    if (parsed->usage) a.usage = TokenUsage{parsed->usage->prompt_tokens, parsed->usage->completion_tokens, parsed->usage->total_tokens};
    return a;
  });
}
// An error answer's message and code, when it reads as {"error":{"message":...}}.
std::optional<std::pair<std::string, std::optional<std::string>>> read_error(bool openai_errors, std::string_view text) {
  // Error records contain no token counts, so the second dialect argument makes no difference here
  // and is simply fixed.
  auto read = [&](auto d) -> std::optional<std::pair<std::string, std::optional<std::string>>> {
    auto e = vz::json::read_text_as<Error<decltype(d)>>(text);
    if (!e) return std::nullopt;
    return std::pair{std::move(e->error.message), std::move(e->error.code)};
  };
  return openai_errors ? read(Dialect<OpenAiRecords::OpenAI, true>{}) : read(Dialect<OpenAiRecords::Compat, false>{});
}

// The o-series reasoning models refuse `max_tokens` and any temperature but the default.
bool is_reasoning_model(std::string_view model) {
  // Needs an "o" followed by a digit: "o3-mini" passes, "omni" does not. The size test comes first
  // because the index reads depend on it.
  return model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9';
}

// Serves both complete() and stream(). ordered_json keeps the insertion order, so moving a
// statement also moves its key in the request sent.
std::string request_body(const OpenAiFormat& format, const std::string& model, const std::vector<ChatMessage>& messages,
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
  // The name test counts only for rows that ask for it. Another service may have a model whose
  // name happens to start with "o" and a digit, and it would still get the classic fields.
  const bool reasoning = format.reasoning_models && is_reasoning_model(model);
  if (o.temperature && !reasoning) body["temperature"] = float_json(*o.temperature);
  // With the limit at 500, model "o1" gets "max_completion_tokens":500 if the row has
  // reasoning_models set, and "max_tokens":500 if not.
  if (o.max_tokens) body[reasoning ? "max_completion_tokens" : "max_tokens"] = *o.max_tokens;
  if (!o.stop.empty()) body["stop"] = o.stop;
  body["stream"] = stream;
  if (o.json_mode) body["response_format"] = {{"type", "json_object"}};
  return compact(body);
}

// The single place where a failed status becomes an error kind. `openai_errors` switches three
// things: what happens to an unreadable body, whether the code of a 400 is considered, and what
// 403 means.
LlmError error_of(bool openai_errors, int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  auto e = read_error(openai_errors, body);
  // In the OpenAI manner the status is not interpreted unless the body reads as an error record.
  // Past this line `e` can be empty only when openai_errors is false, and the 400 case depends on
  // that.
  if (!e && openai_errors) return LlmError::api(static_cast<std::uint16_t>(status), std::string(body));
  const std::string message = e ? e->first : std::string(body);
  switch (status) {
    case 400:
      // The order of the tests matters: openai_errors guarantees that `e` holds a value before
      // e->second is touched.
      if (openai_errors && e->second && *e->second == "context_length_exceeded")
        return LlmError::make(LlmErrorKind::ContextLength, message);
      return LlmError::make(LlmErrorKind::InvalidRequest, message);
    case 401: return LlmError::authentication(message);
    case 403:
      // A 403 is an authentication error for compatible services. In the OpenAI manner it leaves
      // the switch and becomes Api(403, message).
      if (!openai_errors) return LlmError::authentication(message);
      break;
    case 404: return LlmError::make(LlmErrorKind::ModelNotFound, message);
    case 429: return LlmError::rate_limited(retry_after);
    default: break;
  }
  return LlmError::api(static_cast<std::uint16_t>(status), message);
}
// These two wrappers fix the flag and give both manners the same plain signature, so map() can
// hand out either as a function pointer.
LlmError openai_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  return error_of(true, status, body, retry_after);
}
LlmError compatible_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  return error_of(false, status, body, retry_after);
}

// Turns a successful body into the response. Neither an empty choice list nor a choice without a
// message is an error: the content just stays empty.
LlmResult<LlmResponse> read_answer(const OpenAiFormat& format, std::string_view body, const std::string& model) {
  auto parsed = read_response(format, body);
  if (!parsed) return std::unexpected(parse_error(parsed.error()));
  LlmResponse out;
  if (parsed->message_content) out.content = std::move(*parsed->message_content);
  out.finish_reason = std::move(parsed->finish_reason);
  // Prefers the model named in the answer, which can be more exact than the one asked for.
  out.model = parsed->model.value_or(model);
  out.usage = parsed->usage;
  return out;
}

// Identifies the calling application to OpenRouter (its ranking headers).
constexpr const char* kReferer = "https://vi-zaravu.app";
constexpr const char* kTitle = "VIZaravu";

// One class for all rows of the format: what differs between services comes from format_ and from
// texts derived from the provider kind. Chat requests of both sorts go through post(), so headers
// and cancellation are set up in one place.
class OpenAiFormatProvider final : public ProviderBase {
 public:
  // The configuration has been moved into the base by the time the members are set, so they read
  // cfg_ and never the parameter cfg. The kind must have an openai_format row, as it is
  // dereferenced without a check.
  OpenAiFormatProvider(ProviderConfig cfg, net::HttpClient client)
      : ProviderBase(std::move(cfg), std::move(client)),
        format_(*provider_row(cfg_.kind).openai_format),
        log_target_(log_target::chat_service(provider_id(cfg_.kind))),
        missing_key_(std::string(api_key_variable(cfg_.kind)) + " not set") {}

  std::string name() const override { return std::string(provider_id(cfg_.kind)); }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  LlmResult<std::vector<std::string>> list_models() const override {
    return with_key(missing_key_, [&](const std::string& key) {
      // Builds its headers with auth_headers() and not post(), since a GET has no body and needs
      // no content type.
      return fetch_model_ids(client_, base_url() + "/models", auth_headers(key), cfg_.timeout_ms);
    });
  }

  // The key is fetched for each call, and run_completion() is not reached without one. The row
  // supplies the log label and the error mapping, and timeout_for() takes account of the options.
  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    return with_key(missing_key_, [&](const std::string& key) {
      return run_completion(client_, post(key, request_body(format_, model, messages, options, false), options),
                            {log_target_, format_.label, model, timeout_for(options), map()},
                            [&](std::string_view body) { return read_answer(format_, body, model); });
    });
  }

  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    // A service that does not stream still honours the same contract: the whole answer goes out as
    // one piece, and the sender is closed whether or not the request succeeded.
    if (!format_.streams) {
      auto r = complete(model, std::move(messages), std::move(options));
      if (r) sender.send(r->content);
      sender.close();
      return r;
    }
    // Kept for the whole call, as the error returns at the end have to remove it from their text.
    auto key = key_or(missing_key_);
    if (!key) return std::unexpected(key.error());
    auto log = util::logger(log_target_);
    log->debug("{} streaming request to {} with model {}", format_.label, base_url() + "/chat/completions", model);
    std::string gathered;
    std::optional<std::string> finish;
    // Called for each line, with true meaning go on and false meaning stop. It writes `gathered`
    // and `finish`, which are read only after send_streamed() has returned.
    auto handler = [&](std::string_view line) {
      SseLine ev = parse_sse_line(line);
      if (ev.kind == SseKind::Done) {
        log->debug("Stream completed");
        return false;
      }
      if (ev.kind != SseKind::Data) return true;
      auto chunk = read_response(format_, ev.value);
      // A chunk that cannot be read or has no choice is passed over, and the stream goes on.
      if (!chunk || !chunk->has_choice) return true;
      // Handled before the text because the last chunk may bring a reason and nothing else. A
      // chunk without a reason leaves the earlier one in place.
      if (chunk->finish_reason) finish = chunk->finish_reason;
      if (chunk->delta_content) {
        const std::string& piece = *chunk->delta_content;
        log->trace("Chunk: {}", piece);
        gathered += piece;
        // A refused piece means the receiver has gone, so reading on would be wasted. The piece is
        // already in `gathered` and stays part of the result.
        if (!sender.send(piece)) {
          log->warn("Stream receiver dropped");
          return false;
        }
      }
      return true;
    };
    auto res = send_streamed(client_, post(*key, request_body(format_, model, messages, options, true), options),
                             timeout_for(options), cfg_.max_line_bytes, handler);
    // Done before any return below, so the receiver is not left waiting after a failed request.
    sender.close();
    if (!res) return std::unexpected(redact(res.error(), key.value()));
    // The mapped error may quote the service's message, so the key is struck from it here just as
    // from a transport error.
    if (res->status != 200)
      return std::unexpected(redact(map()(res->status, res->error_body, res->retry_after_secs), key.value()));
    // Model and usage do not come from the chunks: the requested name is repeated and no token
    // counts are given.
    return LlmResponse{std::move(gathered), model, std::nullopt, std::move(finish)};
  }

 private:
  // The headers that identify the caller, shared by the model list and the chat requests. The
  // content type is left out because only a POST needs it.
  Headers auth_headers(const std::string& key) const {
    Headers h{{"Authorization", "Bearer " + key}};
    if (format_.ranking_headers) {
      h.emplace_back("HTTP-Referer", kReferer);
      h.emplace_back("X-Title", kTitle);
    }
    return h;
  }

  net::HttpRequest post(const std::string& key, std::string body, const CompletionOptions& options) const {
    net::HttpRequest req = net::HttpRequest::post(base_url() + "/chat/completions", {}, "");
    Headers auth = auth_headers(key);
    const net::Header type{"Content-Type", "application/json"};
    // The row decides the order. With both key_header_first and ranking_headers set it is
    // Authorization, HTTP-Referer, X-Title, Content-Type; without key_header_first the content
    // type moves to the front and the rest keep their order.
    if (format_.key_header_first) {
      req.headers = std::move(auth);
      req.headers.push_back(type);
    } else {
      req.headers = {type};
      req.headers.insert(req.headers.end(), auth.begin(), auth.end());
    }
    req.body = std::move(body);
    // Attaches the caller's cancellation last, to the finished request. The time-out is not set
    // here and goes separately to run_completion() or send_streamed().
    return cancellable(std::move(req), options);
  }

  using ErrorMap = LlmError (*)(int, std::string_view, std::optional<std::uint64_t>);
  // The functions returned hold no state, so the pointer does not depend on this object's
  // lifetime.
  ErrorMap map() const { return format_.openai_errors ? &openai_error : &compatible_error; }

  // A copy of the row, taken once at construction.
  OpenAiFormat format_;
  std::string log_target_;
  std::string missing_key_;
};

}  // namespace

// Gives code outside the class the same mapping its chat requests use, chosen by the row's own
// flag.
LlmError map_error(const OpenAiFormat& format, int status, std::string_view body,
                   std::optional<std::uint64_t> retry_after_secs) {
  return error_of(format.openai_errors, status, body, retry_after_secs);
}

// Takes no row, so errors follow the compatible manner for each service: a 403 is an
// authentication error here even where a chat request would report Api.
LlmResult<std::vector<std::string>> fetch_model_ids(const net::HttpClient& client, const std::string& url,
                                                    const std::vector<net::Header>& headers, std::uint64_t timeout_ms) {
  auto res = send_whole(client, net::HttpRequest::get(url, headers), timeout_ms);
  if (!res) return std::unexpected(res.error());
  // Anything but exactly 200 is an error, other 2xx answers included.
  if (res->status != 200) return std::unexpected(compatible_error(res->status, res->body, retry_after_secs(*res)));
  auto parsed = vz::json::read_text_as<ModelsResponse>(res->body);
  if (!parsed) return std::unexpected(parse_error(parsed.error()));
  std::vector<std::string> ids;
  ids.reserve(parsed->data.size());
  // Keeps the order of the answer and moves the strings, as the parsed list is discarded
  // afterwards.
  for (auto& e : parsed->data) ids.push_back(std::move(e.id));
  return ids;
}

// Only for kinds whose provider row has an openai_format, since the constructor relies on it.
std::unique_ptr<LlmProvider> make_openai_format(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<OpenAiFormatProvider>(std::move(cfg), std::move(client));
}

}  // namespace vz::llm::detail
