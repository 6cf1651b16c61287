// Local Ollama server: POST {base}/api/chat (whole answer, or newline-delimited JSON when streamed),
// model list GET {base}/api/tags. No key, no authorization header, plain http to a loopback address.
#include "core/util/log_targets.hpp"
#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm::detail {

namespace {

// Built by function calls at program start, so it is a runtime string and must not be read by code
// that runs before these initialisers. Both complete() and stream() log under it.
const std::string kTarget = log_target::chat_service(provider_id(ProviderKind::Ollama));
// Given as a NotConfigured error by both chat paths. complete() recognises the case by the
// transport error's kind, stream() by the text of an error that is already mapped.
constexpr const char* kNotRunning = "Ollama not running. Start with 'ollama serve'";

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// `role` is required on reading although nothing uses it afterwards.
struct OllamaMessage {
  std::string role, content;
};
// One record serves the whole answer and each streamed line, as both have the same shape. The
// finish reason and the counts matter to stream() only on the line with `done` set.
struct OllamaResponse {
  std::optional<std::string> model;
  std::optional<OllamaMessage> message;
  bool done = false;
  std::optional<std::string> done_reason;
  // Zero doubles as "not given", and usage_of() relies on that.
  std::uint32_t prompt_eval_count = 0, eval_count = 0;
};
struct ModelInfo {
  std::string name;
};
struct TagsResponse {
  std::vector<ModelInfo> models;
};

Result read_value(const Node& in, OllamaMessage& m) {
  Record r(in, "struct OllamaMessage");
  r.keyed_only().required("role", m.role).required("content", m.content);
  return r.finish();
}
// Only `done` must be there: {"done":true} alone reads well and leaves no message, no reason and
// zero counts.
Result read_value(const Node& in, OllamaResponse& v) {
  Record r(in, "struct OllamaResponse");
  r.keyed_only()
      .optional("model", v.model)
      .optional("message", v.message)
      .required("done", v.done)
      .optional("done_reason", v.done_reason)
      .defaulted("prompt_eval_count", v.prompt_eval_count, 0u)
      .defaulted("eval_count", v.eval_count, 0u);
  return r.finish();
}
Result read_value(const Node& in, ModelInfo& m) {
  Record r(in, "struct ModelInfo");
  r.keyed_only().required("name", m.name);
  return r.finish();
}
Result read_value(const Node& in, TagsResponse& t) {
  Record r(in, "struct TagsResponse");
  r.keyed_only().required("models", t.models);
  return r.finish();
}

// Keys go out in the order they are inserted, since ordered_json keeps it. Ollama takes the
// sampling settings in a nested "options" object, not beside "model".
std::string build_ollama_request(const std::string& model, const std::vector<ChatMessage>& messages,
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
  body["stream"] = stream;
  // Tests whether a value was given, not what it is, so a temperature of 0 is still sent. With
  // nothing given the "options" key is left out, and with max_tokens 100 alone it becomes
  // "options":{"num_predict":100}.
  if (o.temperature || o.max_tokens || !o.stop.empty()) {
    nlohmann::ordered_json opts = nlohmann::ordered_json::object();
    if (o.temperature) opts["temperature"] = float_json(*o.temperature);
    if (o.max_tokens) opts["num_predict"] = *o.max_tokens;
    if (!o.stop.empty()) opts["stop"] = o.stop;
    body["options"] = std::move(opts);
  }
  return compact(body);
}

// Counts of 0 and 0 mean the server reported none, so there is no usage at all. One zero is still
// a report: (12, 0) gives {12, 0, 12}. The sum is kept to 32 bits.
std::optional<TokenUsage> usage_of(std::uint32_t prompt, std::uint32_t completion) {
  if (prompt == 0 && completion == 0) return std::nullopt;
  return TokenUsage{prompt, completion, static_cast<std::uint32_t>(prompt + completion)};
}

// With no key involved, being configured comes down to the enabled flag, and errors go back
// without the key removal the keyed providers do.
class OllamaProvider final : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  std::string name() const override { return "ollama"; }
  bool is_configured() const override { return cfg_.enabled; }

  // Sends through client_ directly and words its own failures, while complete() leaves both to
  // run_completion().
  LlmResult<std::vector<std::string>> list_models() const override {
    net::HttpRequest req = net::HttpRequest::get(base_url() + "/api/tags");
    req.timeout_ms = cfg_.timeout_ms;
    auto res = client_.send(req);
    if (!res) {
      const auto& e = res.error();
      // A 2xx head shows that the server was reached, so what failed came later, while reading the
      // body. The usual transport mapping fits that better than a message about connecting.
      if (e.head_received && e.status >= 200 && e.status < 300) return std::unexpected(map_transport_error(e, cfg_.timeout_ms));
      return std::unexpected(LlmError::network("Failed to connect to Ollama: " + e.message, e.message));
    }
    // Any 2xx counts as success here, while stream() insists on exactly 200.
    if (res->status < 200 || res->status > 299)
      return std::unexpected(LlmError::api(static_cast<std::uint16_t>(res->status), "Failed to list models"));
    auto parsed = vz::json::read_text_as<TagsResponse>(res->body);
    if (!parsed) {
      // A list that cannot be read becomes a Network error, unlike complete(), where unreadable
      // JSON goes through parse_error().
      std::string msg = "error decoding response body: " + parsed.error();
      return std::unexpected(LlmError::network(msg, msg));
    }
    std::vector<std::string> names;
    for (auto& m : parsed->models) names.push_back(std::move(m.name));
    return names;
  }

  // Sets neither time-out nor cancellation: callers wrap the result in cancellable() and pass the
  // time-out separately. The body is moved in last, which spares a copy of a long conversation.
  net::HttpRequest post(const std::string& url, std::string body) const {
    net::HttpRequest req = net::HttpRequest::post(url, {}, "");
    req.headers = {{"Content-Type", "application/json"}};
    req.body = std::move(body);
    return req;
  }

  // run_completion() gets the request, the log and error settings, and a reader for the successful
  // body. The two mappers split failures: the first has an HTTP status to work with, the second
  // only a transport error.
  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    return run_completion(
        client_, cancellable(post(base_url() + "/api/chat", build_ollama_request(model, messages, options, false)), options),
        {kTarget, "Ollama", model, timeout_for(options),
         [](int status, std::string_view body, std::optional<std::uint64_t>) {
           // The error body is passed on whole as the message, with no attempt to read a record
           // from it.
           return LlmError::api(static_cast<std::uint16_t>(status), std::string(body));
         },
         [](const net::HttpError& e, std::uint64_t timeout) {
           // A connection that cannot be established means the server is not running.
           if (e.kind == net::HttpErrorKind::Connect) return LlmError::make(LlmErrorKind::NotConfigured, kNotRunning);
           return map_transport_error(e, timeout);
         }},
        [&](std::string_view body) -> LlmResult<LlmResponse> {
          auto parsed = vz::json::read_text_as<OllamaResponse>(body);
          if (!parsed) return std::unexpected(parse_error(parsed.error()));
          LlmResponse out;
          if (parsed->message) out.content = parsed->message->content;
          // The server's own model name wins, and the requested one fills in when the answer has
          // none.
          out.model = parsed->model.value_or(model);
          out.usage = usage_of(parsed->prompt_eval_count, parsed->eval_count);
          out.finish_reason = parsed->done_reason;
          return out;
        });
  }

  // Feeds the answer line by line to handler(), which forwards each piece to the sender and also
  // gathers the full text for the returned response. The locals below are captured by reference
  // and read only after send_streamed() has returned.
  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    auto log = util::logger(kTarget);
    std::string url = base_url() + "/api/chat";
    log->debug("Ollama streaming request to {} with model {}", url, model);
    std::string full;
    std::optional<std::string> finish;
    // Set only by the line with `done`, so a stream that stops earlier reports no usage.
    std::uint32_t prompt = 0, completion = 0;
    // Returning true asks for the next line, and false ends the reading.
    auto handler = [&](std::string_view line) {
      if (util::is_blank(line)) return true;
      auto ev = vz::json::read_text_as<OllamaResponse>(line);
      if (!ev) return true;
      // A closing line often carries empty content, and skipping it keeps empty pieces from the
      // receiver.
      if (ev->message && !ev->message->content.empty()) {
        log->trace("Chunk: {}", ev->message->content);
        full += ev->message->content;
        // The piece is added to the gathered text before sending, so the result includes it even
        // if the receiver has gone. A refused piece ends the reading early, as nobody is left to
        // take more.
        if (!sender.send(ev->message->content)) {
          log->warn("Stream receiver dropped");
          return false;
        }
      }
      // Checked after the content, so text that arrives on the final line is still delivered.
      if (ev->done) {
        finish = ev->done_reason;
        prompt = ev->prompt_eval_count;
        completion = ev->eval_count;
        log->debug("Stream completed");
        return false;
      }
      return true;
    };
    std::uint64_t timeout = timeout_for(options);
    net::HttpRequest req = cancellable(post(url, build_ollama_request(model, messages, options, true)), options);
    // A connection that cannot be established means the server is not running.
    auto probe_connect = [&](const LlmError& e) {
      // send_streamed() returns an error that is already mapped, without the transport kind, so
      // the match is on the exact text. If the mapping's wording changes, this must change with
      // it, or the hint to start the server is lost.
      if (e.kind == LlmErrorKind::Network && e.message == "Connection failed")
        return LlmError::make(LlmErrorKind::NotConfigured, kNotRunning);
      return e;
    };
    auto res = send_streamed(client_, std::move(req), timeout, cfg_.max_line_bytes, handler);
    // Closed before the result is examined, so the receiver sees the end on the error returns
    // below too.
    sender.close();
    if (!res) return std::unexpected(probe_connect(res.error()));
    if (res->status != 200) return std::unexpected(LlmError::api(static_cast<std::uint16_t>(res->status), res->error_body));
    // Reports the requested model, as the name in the streamed lines is not collected.
    return LlmResponse{std::move(full), model, usage_of(prompt, completion), std::move(finish)};
  }
};

}  // namespace

std::unique_ptr<LlmProvider> make_ollama(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<OllamaProvider>(std::move(cfg), std::move(client));
}

}  // namespace vz::llm::detail
