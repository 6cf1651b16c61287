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
//   for (const auto& info : vz::llm::provider_catalogue(vz::llm::provider_kinds())) list.push_back(to_json(info));
//
// Catalogue: one entry per row of provider_rows() (core/llm/provider.cpp), with the row's id, display
// name, default model, suggested models, whether it needs a key, and its time-out.
//
// resolve_provider(id, key, model):
//   - id must equal an identifier exactly, else "Provider inconnu: " + id;
//   - a key is usable when present and not blank; it is passed on unchanged (spaces kept); no usable key
//     for a service that needs one: "Cle API " + display name + " requise" (the key environment
//     variables are not consulted here);
//   - the base address is the environment variable VIZARAVU_<ID>_BASE_URL (the row's id in capitals)
//     when set and not empty, else the row's own; an address given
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

std::uint64_t provider_timeout_ms(ProviderKind kind);  // the row's time-out
// "VIZARAVU_" + the row's id in capitals + "_BASE_URL"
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
