#pragma once
// The chat services the program knows (one row each, provider_rows()), and the one way a command
// gets a provider for a request.
//
//   auto r = vz::llm::resolve_provider("anthropic", api_key_from_front_end, model_or_none);
//   if (!r) return std::unexpected(r.error());      // French text, passed on unchanged
//   auto& [provider, model] = *r;
//   auto answer = provider->complete(model, messages, options);
//
//   nlohmann::ordered_json list = nlohmann::ordered_json::array();
//   for (const auto& info : vz::llm::provider_catalogue(vz::llm::kAllProviderKinds)) list.push_back(to_json(info));
//
// Catalogue (identifier, display name, default model, suggested models, key required, time-out):
//   openai      "OpenAI"              gpt-4o              gpt-4o, gpt-4o-mini, o3-mini, o1       yes 60000 ms
//   anthropic   "Anthropic (Claude)"  claude-sonnet-4-5   claude-sonnet-4-5, claude-opus-4-1,
//                                                         claude-3-5-haiku-latest                yes 60000 ms
//   gemini      "Google Gemini"       gemini-2.5-flash    gemini-2.5-pro, gemini-2.5-flash       yes 60000 ms
//   mistral     "Mistral AI"          mistral-large-latest mistral-large-latest, mistral-small-latest yes 60000 ms
//   openrouter  "OpenRouter"          openrouter/auto     openrouter/auto                        yes 60000 ms
//   ollama      "Ollama (local)"      llama3.2            llama3.2, llama3.1, mistral, mixtral,
//                                                         gemma2, qwen2.5, phi4, deepseek-r1     no  120000 ms
//
// resolve_provider(id, key, model):
//   - id must equal an identifier exactly, else "Provider inconnu: " + id;
//   - a key is usable when present and not blank; it is passed on unchanged (spaces kept); no usable key
//     for a service that needs one: "Cle API " + display name + " requise" (the key environment
//     variables are not consulted here);
//   - the base address is the environment variable VIZARAVU_<ID>_BASE_URL when set and not empty
//     (VIZARAVU_OPENAI_BASE_URL, ..., VIZARAVU_OLLAMA_BASE_URL), else the service's own; an address given
//     that way may be plain http to a loopback address (local stand-ins, a local proxy);
//   - provider creation failing: "Echec de creation du provider " + display name + ": " + error text;
//   - the effective model is the model argument when given (even empty), else the default model.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/llm/provider.hpp"

namespace vz::llm {

struct ProviderInfo {
  std::string id;
  std::string name;
  bool requires_api_key = true;
  std::string default_model;
  std::vector<std::string> available_models;
};

// {"id","name","requiresApiKey","defaultModel","availableModels"}, in this order.
nlohmann::ordered_json to_json(const ProviderInfo& info);

std::vector<ProviderInfo> provider_catalogue(std::span<const ProviderKind> kinds);

std::uint64_t provider_timeout_ms(ProviderKind kind);  // 60000; 120000 for Ollama
// "VIZARAVU_OPENAI_BASE_URL", ...
std::string base_url_variable(ProviderKind kind);
// The address set in base_url_variable(kind), when set and not empty.
std::optional<std::string> base_url_override(ProviderKind kind);

struct ResolvedProvider {
  std::unique_ptr<LlmProvider> provider;
  std::string model;
};

std::expected<ResolvedProvider, std::string> resolve_provider(std::string_view provider,
                                                              const std::optional<std::string>& api_key,
                                                              const std::optional<std::string>& model);

// The model choice of the content rewrite: {provider, apiKey?, model?}.
struct AiModelConfig {
  std::string provider;
  std::optional<std::string> api_key;
  std::optional<std::string> model;
};

std::expected<ResolvedProvider, std::string> resolve_provider_from_config(const AiModelConfig& cfg);

}  // namespace vz::llm
