// Mistral and OpenRouter: OpenAI-style services, the same code with other constants and headers.
// No streaming on the wire: stream() completes, then sends the whole text as one piece.
#include "core/llm/exchange.hpp"
#include "core/llm/implementations.hpp"
#include "core/llm/openai_compat.hpp"

namespace vz::llm::detail {

namespace {

struct CompatIdentity {
  const char* name;
  const char* label;
  std::vector<std::string> models;
  const char* default_model;
  const char* missing_key;
  bool openrouter_headers;
};

// Identifies the calling application to OpenRouter (its ranking headers).
constexpr const char* kReferer = "https://vi-zaravu.app";
constexpr const char* kTitle = "VIZaravu";

class CompatProvider final : public ProviderBase {
 public:
  CompatProvider(ProviderConfig cfg, net::HttpClient client, CompatIdentity id)
      : ProviderBase(std::move(cfg), std::move(client)), id_(std::move(id)) {}

  std::string name() const override { return id_.name; }
  std::vector<std::string> available_models() const override { return id_.models; }
  std::string default_model() const override { return default_or(id_.default_model); }
  bool is_configured() const override { return is_configured_by_key(cfg_); }

  LlmResult<Headers> auth_headers() const {
    auto key = key_or(id_.missing_key);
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
    return redacted(compat::fetch_model_ids(client_, base_url() + "/models", *h, cfg_.timeout_ms), resolve_api_key(cfg_));
  }

  LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                  CompletionOptions options) const override {
    auto h = auth_headers();
    if (!h) return std::unexpected(h.error());
    return redacted(compat::chat_completion(client_, base_url() + "/chat/completions", *h, model, messages, options,
                                            timeout_for(options),
                                            {std::string("da_dodizorir::llm::") + id_.name, id_.label}),
                    resolve_api_key(cfg_));
  }

  LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages, CompletionOptions options,
                                TextSender sender) const override {
    auto r = complete(model, std::move(messages), std::move(options));
    if (r) sender.send(r->content);
    sender.close();
    return r;
  }

 private:
  CompatIdentity id_;
};

}  // namespace

std::unique_ptr<LlmProvider> make_mistral(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<CompatProvider>(
      std::move(cfg), std::move(client),
      CompatIdentity{"mistral", "Mistral", {"mistral-large-latest", "mistral-small-latest"}, "mistral-large-latest",
                     "MISTRAL_API_KEY not set", false});
}

std::unique_ptr<LlmProvider> make_openrouter(ProviderConfig cfg, net::HttpClient client) {
  return std::make_unique<CompatProvider>(
      std::move(cfg), std::move(client),
      CompatIdentity{"openrouter", "OpenRouter", {"openrouter/auto"}, "openrouter/auto", "OPENROUTER_API_KEY not set", true});
}

}  // namespace vz::llm::detail
