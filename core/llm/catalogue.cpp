#include "core/llm/catalogue.hpp"

#include <cstdlib>

#include "core/util/utf8.hpp"

namespace vz::llm {

namespace {

struct Row {
  ProviderKind kind;
  const char* name;
  const char* default_model;
  std::vector<std::string> models;
  bool requires_key;
  std::uint64_t timeout_ms;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {ProviderKind::OpenAI, "OpenAI", "gpt-4o", {"gpt-4o", "gpt-4o-mini", "o3-mini", "o1"}, true, 60000},
      {ProviderKind::Anthropic, "Anthropic (Claude)", "claude-sonnet-4-5",
       {"claude-sonnet-4-5", "claude-opus-4-1", "claude-3-5-haiku-latest"}, true, 60000},
      {ProviderKind::Gemini, "Google Gemini", "gemini-2.5-flash", {"gemini-2.5-pro", "gemini-2.5-flash"}, true, 60000},
      {ProviderKind::Mistral, "Mistral AI", "mistral-large-latest", {"mistral-large-latest", "mistral-small-latest"},
       true, 60000},
      {ProviderKind::OpenRouter, "OpenRouter", "openrouter/auto", {"openrouter/auto"}, true, 60000},
      {ProviderKind::Ollama, "Ollama (local)", "llama3.2",
       {"llama3.2", "llama3.1", "mistral", "mixtral", "gemma2", "qwen2.5", "phi4", "deepseek-r1"}, false, 120000},
  };
  return r;
}

const Row& row(ProviderKind kind) {
  for (const auto& r : rows())
    if (r.kind == kind) return r;
  return rows().front();
}

}  // namespace

nlohmann::ordered_json to_json(const ProviderInfo& info) {
  nlohmann::ordered_json o;
  o["id"] = info.id;
  o["name"] = info.name;
  o["requiresApiKey"] = info.requires_api_key;
  o["defaultModel"] = info.default_model;
  o["availableModels"] = info.available_models;
  return o;
}

std::vector<ProviderInfo> provider_catalogue(std::span<const ProviderKind> kinds) {
  std::vector<ProviderInfo> out;
  for (auto k : kinds) {
    const Row& r = row(k);
    out.push_back({std::string(provider_id(k)), r.name, r.requires_key, r.default_model, r.models});
  }
  return out;
}

std::string_view display_name(ProviderKind kind) { return row(kind).name; }
std::uint64_t provider_timeout_ms(ProviderKind kind) { return row(kind).timeout_ms; }

std::string base_url_variable(ProviderKind kind) {
  std::string id(provider_id(kind));
  for (auto& c : id) c = static_cast<char>(c - 'a' + 'A');
  return "VIZARAVU_" + id + "_BASE_URL";
}

std::optional<std::string> base_url_override(ProviderKind kind) {
  if (const char* v = std::getenv(base_url_variable(kind).c_str()); v && *v) return std::string(v);
  return std::nullopt;
}

std::expected<ResolvedProvider, std::string> resolve_provider(std::string_view provider,
                                                              const std::optional<std::string>& api_key,
                                                              const std::optional<std::string>& model) {
  auto kind = provider_kind_from_id(provider);
  if (!kind) return std::unexpected("Provider inconnu: " + std::string(provider));
  const Row& r = row(*kind);
  bool usable = api_key && !util::is_blank(*api_key);
  if (!usable && r.requires_key) return std::unexpected("Cle API " + std::string(r.name) + " requise");

  ProviderConfig cfg;
  cfg.kind = *kind;
  if (usable) cfg.api_key = *api_key;
  cfg.default_model = model;
  cfg.timeout_ms = r.timeout_ms;
  cfg.enabled = true;
  cfg.base_url = base_url_override(*kind);
  cfg.allow_loopback_http = cfg.base_url.has_value();  // chosen explicitly by whoever started the program
  auto p = create_provider(std::move(cfg));
  if (!p) return std::unexpected("Echec de creation du provider " + std::string(r.name) + ": " + p.error().text());
  return ResolvedProvider{std::move(*p), model ? *model : std::string(r.default_model)};
}

std::expected<ResolvedProvider, std::string> resolve_provider_from_config(const AiModelConfig& cfg) {
  return resolve_provider(cfg.provider, cfg.api_key, cfg.model);
}

}  // namespace vz::llm
