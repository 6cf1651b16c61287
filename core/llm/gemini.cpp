// Google Gemini generate-content: POST {base}/models/{model}:generateContent, model list GET {base}/models.
// The key travels in the x-goog-api-key header, never in the query string. No streaming on the wire.
#include "core/util/log_targets.hpp"
#include "core/json/record.hpp"
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/util/log.hpp"

namespace vz::llm::detail {

namespace {

// Handed to run_completion as the log target, so completion requests are logged under this
// provider's own name.
const std::string kTarget = log_target::chat_service(provider_id(ProviderKind::Gemini));
constexpr const char* kMissingKey = "GEMINI_API_KEY not set";
// Sent as maxOutputTokens when the options give no max_tokens, so each request carries an explicit
// limit.
constexpr std::uint32_t kDefaultMaxTokens = 4096;

using vz::json::Node;
using vz::json::Record;
using vz::json::Result;

// The structs down to GeminiModelsResponse hold just the parts of the service's JSON used here.
// Their read_value overloads tie keys to fields, so a new field needs a change in both places.
struct GeminiPart {
  std::string text;
};
struct GeminiContentResp {
  std::vector<GeminiPart> parts;
};
// Both fields are optional: a candidate may come without content, and read_answer then leaves the
// text empty instead of failing.
struct GeminiCandidate {
  std::optional<GeminiContentResp> content;
  std::optional<std::string> finishReason;
};
struct GeminiUsage {
  std::uint32_t promptTokenCount = 0, candidatesTokenCount = 0, totalTokenCount = 0;
};
struct GeminiResponse {
  std::vector<GeminiCandidate> candidates;
  std::optional<GeminiUsage> usageMetadata;
};
struct GeminiErrorDetail {
  std::string message;
};
// Shape of an error body: {"error": {"message": "..."}}.
struct GeminiError {
  GeminiErrorDetail error;
};
struct GeminiModelInfo {
  std::string name;
};
struct GeminiModelsResponse {
  std::vector<GeminiModelInfo> models;
};

Result read_value(const Node& in, GeminiPart& p) {
  Record r(in, "struct GeminiPart");
  r.keyed_only().required("text", p.text);
  return r.finish();
}
// A content object without "parts" reads as an empty list, which gives an empty answer text and no
// Parse error.
Result read_value(const Node& in, GeminiContentResp& c) {
  Record r(in, "struct GeminiContentResp");
  r.keyed_only().defaulted("parts", c.parts, std::vector<GeminiPart>{});
  return r.finish();
}
Result read_value(const Node& in, GeminiCandidate& c) {
  Record r(in, "struct GeminiCandidate");
  r.keyed_only().optional("content", c.content).optional("finishReason", c.finishReason);
  return r.finish();
}
Result read_value(const Node& in, GeminiUsage& u) {
  Record r(in, "struct GeminiUsage");
  r.keyed_only()
      .defaulted("promptTokenCount", u.promptTokenCount, 0u)
      .defaulted("candidatesTokenCount", u.candidatesTokenCount, 0u)
      .defaulted("totalTokenCount", u.totalTokenCount, 0u);
  return r.finish();
}
Result read_value(const Node& in, GeminiResponse& v) {
  Record r(in, "struct GeminiResponse");
  r.keyed_only()
      .defaulted("candidates", v.candidates, std::vector<GeminiCandidate>{})
      .optional("usageMetadata", v.usageMetadata);
  return r.finish();
}
Result read_value(const Node& in, GeminiErrorDetail& d) {
  Record r(in, "struct GeminiErrorDetail");
  r.keyed_only().required("message", d.message);
  return r.finish();
}
// "error" and the "message" inside it are both required, so a body of another shape fails to read
// and map_gemini_error falls back to the raw text.
Result read_value(const Node& in, GeminiError& e) {
  Record r(in, "struct GeminiError");
  r.keyed_only().required("error", e.error);
  return r.finish();
}
Result read_value(const Node& in, GeminiModelInfo& m) {
  Record r(in, "struct GeminiModelInfo");
  r.keyed_only().required("name", m.name);
  return r.finish();
}
Result read_value(const Node& in, GeminiModelsResponse& m) {
  Record r(in, "struct GeminiModelsResponse");
  r.keyed_only().defaulted("models", m.models, std::vector<GeminiModelInfo>{});
  return r.finish();
}

// Splits the conversation in two: System messages, wherever they stand, are gathered into one
// systemInstruction, while the others keep their order in "contents". A conversation of system
// "A", user "Q", system "B" gives the instruction "A\n\nB" and one user entry.
std::string build_gemini_request(const std::vector<ChatMessage>& messages, const CompletionOptions& o) {
  nlohmann::ordered_json body;
  body["contents"] = nlohmann::ordered_json::array();
  std::string system;
  bool first_system = true;
  for (const auto& m : messages) {
    if (m.role == ChatRole::System) {
      // The flag, not the emptiness of `system`, decides on the separator, so an empty first
      // system message still counts as one.
      if (!first_system) system += "\n\n";
      system += m.content;
      first_system = false;
      continue;
    }
    nlohmann::ordered_json c;
    // System messages were consumed above, so every role but Assistant is sent as "user".
    c["role"] = m.role == ChatRole::Assistant ? "model" : "user";
    c["parts"] = nlohmann::ordered_json::array({{{"text", m.content}}});
    body["contents"].push_back(std::move(c));
  }
  // Left out when the gathered text is empty, which covers both no system message and only empty
  // ones.
  if (!system.empty()) body["systemInstruction"] = {{"parts", nlohmann::ordered_json::array({{{"text", system}}})}};
  nlohmann::ordered_json gen = nlohmann::ordered_json::object();
  // Assigning the float directly would widen it to double and write 0.7f as 0.699999988079071.
  if (o.temperature) gen["temperature"] = float_json(*o.temperature);
  gen["maxOutputTokens"] = o.max_tokens.value_or(kDefaultMaxTokens);
  if (o.json_mode) gen["responseMimeType"] = "application/json";
  if (!o.stop.empty()) gen["stopSequences"] = o.stop;
  body["generationConfig"] = std::move(gen);
  return compact(body);
}

// Takes the message from the service's error JSON, or the whole body when that does not read, for
// example an HTML page from a proxy. Status 429 drops the message and carries only the retry
// delay. Used for both completions and the model list.
LlmError map_gemini_error(int status, std::string_view body, std::optional<std::uint64_t> retry_after) {
  std::string message;
  if (auto e = vz::json::read_text_as<GeminiError>(body))
    message = e->error.message;
  else
    message = std::string(body);
  switch (status) {
    case 400: return LlmError::make(LlmErrorKind::InvalidRequest, message);
    case 401:
    case 403: return LlmError::authentication(message);
    case 404: return LlmError::make(LlmErrorKind::ModelNotFound, message);
    case 429: return LlmError::rate_limited(retry_after);
    default: return LlmError::api(static_cast<std::uint16_t>(status), message);
  }
}

// Reads the first candidate only. An answer without candidates is still a success, with empty
// content and no finish reason, so callers must be ready for empty text.
LlmResult<LlmResponse> read_answer(std::string_view body, const std::string& model) {
  auto parsed = vz::json::read_text_as<GeminiResponse>(body);
  if (!parsed) return std::unexpected(parse_error(parsed.error()));
  LlmResponse out;
  out.model = model;  // the service does not name the model that answered
  if (!parsed->candidates.empty()) {
    const auto& first = parsed->candidates.front();
    // Parts are joined without a separator: "Bon" and "jour" give "Bonjour".
    if (first.content)
      for (const auto& p : first.content->parts) out.content += p.text;
    // Copied even when the candidate has no content, so the reason for an empty answer is kept.
    out.finish_reason = first.finishReason;
  }
  // Without usageMetadata the usage stays unset, which differs from a usage whose counters are 0.
  if (parsed->usageMetadata)
    out.usage = TokenUsage{parsed->usageMetadata->promptTokenCount, parsed->usageMetadata->candidatesTokenCount,
                           parsed->usageMetadata->totalTokenCount};
  return out;
}

// Each request runs inside with_key, so a missing key ends the call before anything is sent and
// the key is removed from error texts. The methods are const and keep no state between calls.
class GeminiProvider final : public ProviderBase {
 public:
  using ProviderBase::ProviderBase;

  std::string name() const override { return "gemini"; }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  LlmResult<std::vector<std::string>> list_models() const override {
    return with_key(kMissingKey, [&](const std::string& key) { return list_with(key); });
  }

  // Call it through with_key only: its errors are returned as they come, and the key is removed
  // from them by the caller.
  LlmResult<std::vector<std::string>> list_with(const std::string& key) const {
    net::HttpRequest req = net::HttpRequest::get(base_url() + "/models", {{"x-goog-api-key", key}});
    auto res = send_whole(client_, std::move(req), cfg_.timeout_ms);
    if (!res) return std::unexpected(res.error());
    // The status is checked before parsing, because an error body would otherwise read as a model
    // list with no entries.
    if (res->status != 200) return std::unexpected(map_gemini_error(res->status, res->body, retry_after_secs(*res)));
    auto parsed = vz::json::read_text_as<GeminiModelsResponse>(res->body);
    if (!parsed) return std::unexpected(parse_error(parsed.error()));
    std::vector<std::string> names;
    for (auto& m : parsed->models) {
      std::string_view n = m.name;
      // 7 is the length of "models/": "models/abc" becomes "abc", the form complete() expects,
      // since it adds "/models/" itself.
      if (n.starts_with("models/")) n.remove_prefix(7);
      names.emplace_back(n);
    }
    return names;
  }

  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    // Capturing by reference works because with_key calls the lambda before it returns.
    return with_key(kMissingKey, [&](const std::string& key) {
      // The model name is encoded as one path segment, so a "/" in it does not change the path.
      net::HttpRequest req = net::HttpRequest::post(
          base_url() + "/models/" + net::percent_encode_segment(model) + ":generateContent", {}, "");
      req.headers = {{"x-goog-api-key", key}, {"Content-Type", "application/json"}};
      req.body = build_gemini_request(messages, options);
      req.cancel = options.cancel;
      // The fields are given in the order of CompletionExchange. map_transport is left out and
      // stays null, so transport failures take the default mapping.
      return run_completion(client_, std::move(req), {kTarget, "Gemini", model, timeout_for(options), map_gemini_error},
                            [&](std::string_view body) { return read_answer(body, model); });
    });
  }

  // Waits for the whole completion before sending anything, so the receiver sees no partial text
  // and a failed call sends none.
  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    auto r = complete(model, std::move(messages), std::move(options));
    if (r) sender.send(r->content);  // one piece: the whole text (a gone receiver is no error)
    // Closed on failure too, so the receiver learns that nothing more comes; the error itself
    // travels in the return value.
    sender.close();
    return r;
  }
};

}  // namespace

std::unique_ptr<LlmProvider> make_gemini(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<GeminiProvider>(std::move(cfg), std::move(client));
}

}  // namespace vz::llm::detail
