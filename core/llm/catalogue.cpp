/*
 * Turns a service id, a key and a model choice into a provider ready for requests, and builds the
 * list of known services. Names, default models, key needs and time-outs come from the service's
 * row, so the list and the resolver agree. resolve_provider checks the id, then the key, and only
 * then reads the environment and builds the config that create_provider consumes.
 */
#include "core/llm/catalogue.hpp"

#include <cstdlib>

#include "core/json/fields.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm {


nlohmann::ordered_json to_json(const ProviderInfo& info) {
  return json::write_fields(
      info, [](auto& r, auto&& f) { VZ_FIELDS(f, r, id, name, requires_api_key, default_model, available_models); },
      json::Naming::Camel);
}

std::vector<ProviderInfo> provider_catalogue(std::span<const ProviderKind> kinds) {
  std::vector<ProviderInfo> out;
  for (auto k : kinds) {
    const ProviderRow& r = provider_row(k);
    out.push_back({std::string(r.id), std::string(r.name), r.requires_key, std::string(r.default_model),
                   std::vector<std::string>(r.models.begin(), r.models.end())});
  }
  return out;
}

std::uint64_t provider_timeout_ms(ProviderKind kind) { return provider_row(kind).timeout_ms; }

// The shift from 'a' to 'A' is right only for ids made of the letters a to z: "mistral" gives
// VIZARAVU_MISTRAL_BASE_URL, while a digit or hyphen would turn into another character.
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
  const ProviderRow& r = provider_row(*kind);
  // A blank key counts as absent, so a service that needs no key is then built without one.
  bool usable = api_key && !util::is_blank(*api_key);
  if (!usable && r.requires_key) return std::unexpected("Clé API " + std::string(r.name) + " requise");

  ProviderConfig cfg;
  cfg.kind = *kind;
  if (usable) cfg.api_key = *api_key;
  // Stays empty when the caller named no model; the row's default goes into the returned
  // ResolvedProvider instead.
  cfg.default_model = model;
  cfg.timeout_ms = r.timeout_ms;
  cfg.enabled = true;
  cfg.base_url = base_url_override(*kind);
  cfg.allow_loopback_http = cfg.base_url.has_value();  // chosen explicitly by whoever started the program
  auto p = create_provider(std::move(cfg));
  if (!p) return std::unexpected("Échec de création du provider " + std::string(r.name) + ": " + p.error().text());
  return ResolvedProvider{std::move(*p), model ? *model : std::string(r.default_model)};
}

std::expected<ResolvedProvider, std::string> resolve_provider_from_config(const AiModelConfig& cfg) {
  return resolve_provider(cfg.provider, cfg.api_key, cfg.model);
}

}  // namespace vz::llm
