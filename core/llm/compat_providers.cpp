// Mistral and OpenRouter: OpenAI-style services, the same code with other constants and headers.
// No streaming on the wire: stream() completes, then sends the whole text as one piece.
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/llm/openai_compat.hpp"

namespace vz::llm::detail {

namespace {

// What differs between the OpenAI-compatible services beyond their row: the log label and
// OpenRouter's ranking headers.
struct CompatIdentity {
  // Gives the name and the key variable, while base_url() goes by the config's own kind, so the
  // two kinds must match.
  ProviderKind kind;
  const char* label;
  bool openrouter_headers;
};

// Identifies the calling application to OpenRouter (its ranking headers).
constexpr const char* kReferer = "https://vi-zaravu.app";
constexpr const char* kTitle = "VIZaravu";

class CompatProvider final : public ProviderBase {
 public:
  CompatProvider(ProviderConfig cfg, net::HttpClient client, CompatIdentity id)
      : ProviderBase(std::move(cfg), std::move(client)), id_(std::move(id)) {}

  std::string name() const override { return std::string(provider_id(id_.kind)); }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  // Looks the key up anew on each call. Without one it returns a NotConfigured error naming the
  // service's key variable, and the callers stop before sending anything.
  LlmResult<Headers> auth_headers() const {
    auto key = key_or(std::string(api_key_variable(id_.kind)) + " not set");
    if (!key) return std::unexpected(key.error());
    Headers h{{"Authorization", "Bearer " + *key}};
    if (id_.openrouter_headers) {
      h.emplace_back("HTTP-Referer", kReferer);
      h.emplace_back("X-Title", kTitle);
    }
    return h;
  }

  LlmResult<std::vector<std::string>> list_models() const override {
    auto h = auth_headers();
    if (!h) return std::unexpected(h.error());
    // The result passes through redacted with the key, because an error text can quote what the
    // service sent back.
    return redacted(compat::fetch_model_ids(client_, base_url() + "/models", *h, cfg_.timeout_ms), resolve_api_key(cfg_));
  }

  // The time limit comes from timeout_for(options), whereas list_models uses the configured
  // cfg_.timeout_ms directly.
  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    auto h = auth_headers();
    if (!h) return std::unexpected(h.error());
    return redacted(compat::chat_completion(client_, base_url() + "/chat/completions", *h, model, messages, options,
                                            timeout_for(options),
                                            {"da_dodizorir::llm::" + name(), id_.label}),
                    resolve_api_key(cfg_));
  }

  // Blocks until the whole answer is there, so the receiver sees nothing before that. On failure
  // no piece is sent: the receiver only sees the channel end, and the error is found in the return
  // value alone.
  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    auto r = complete(model, std::move(messages), std::move(options));
    // Copies the text, since r is still returned whole. The result of send is ignored: a receiver
    // that has left does not turn a finished completion into an error. With a full queue this
    // waits for room.
    if (r) sender.send(r->content);
    sender.close();
    return r;
  }

 private:
  CompatIdentity id_;
};

}  // namespace

// The config's kind should already be Mistral: it is not set here, and the default address depends
// on it.
std::unique_ptr<LlmProvider> make_mistral(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<CompatProvider>(
      std::move(cfg), std::move(client),
      CompatIdentity{ProviderKind::Mistral, "Mistral", false});
}

std::unique_ptr<LlmProvider> make_openrouter(ProviderConfig cfg, net::HttpClient client) {
  // Same class as for Mistral; the true flag adds the HTTP-Referer and X-Title headers to model
  // listings as well as completions.
  return std::make_unique<CompatProvider>(
      std::move(cfg), std::move(client),
      CompatIdentity{ProviderKind::OpenRouter, "OpenRouter", true});
}

}  // namespace vz::llm::detail
