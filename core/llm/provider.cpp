#include "core/llm/provider.hpp"

#include <cstdlib>

#include "core/llm/implementations.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm {

std::string_view provider_id(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAI: return "openai";
    case ProviderKind::Anthropic: return "anthropic";
    case ProviderKind::Gemini: return "gemini";
    case ProviderKind::Mistral: return "mistral";
    case ProviderKind::OpenRouter: return "openrouter";
    case ProviderKind::Ollama: return "ollama";
  }
  return "";
}

std::optional<ProviderKind> provider_kind_from_id(std::string_view id) {
  for (auto k : kAllProviderKinds)
    if (provider_id(k) == id) return k;
  return std::nullopt;
}

std::string default_base_url(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAI: return "https://api.openai.com/v1";
    case ProviderKind::Anthropic: return "https://api.anthropic.com/v1";
    case ProviderKind::Gemini: return "https://generativelanguage.googleapis.com/v1beta";
    case ProviderKind::Mistral: return "https://api.mistral.ai/v1";
    case ProviderKind::OpenRouter: return "https://openrouter.ai/api/v1";
    case ProviderKind::Ollama: return "http://127.0.0.1:11434";
  }
  return "";
}

std::string_view api_key_variable(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAI: return "OPENAI_API_KEY";
    case ProviderKind::Anthropic: return "ANTHROPIC_API_KEY";
    case ProviderKind::Gemini: return "GEMINI_API_KEY";
    case ProviderKind::Mistral: return "MISTRAL_API_KEY";
    case ProviderKind::OpenRouter: return "OPENROUTER_API_KEY";
    case ProviderKind::Ollama: return "";
  }
  return "";
}

std::string_view role_text(ChatRole role) {
  switch (role) {
    case ChatRole::System: return "system";
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
  }
  return "user";
}

std::string describe(const ProviderConfig& cfg) {
  std::string s = "ProviderConfig { kind: ";
  s += provider_id(cfg.kind);
  s += ", api_key: ";
  s += cfg.api_key ? "<set>" : "<none>";
  s += ", base_url: " + cfg.base_url.value_or("<default>");
  s += ", default_model: " + cfg.default_model.value_or("<none>");
  s += ", timeout_ms: " + std::to_string(cfg.timeout_ms);
  s += std::string(", enabled: ") + (cfg.enabled ? "true" : "false");
  s += std::string(", allow_loopback_http: ") + (cfg.allow_loopback_http ? "true" : "false");
  s += " }";
  return s;
}

std::string LlmError::text() const {
  switch (kind) {
    case LlmErrorKind::Network: return "Network error: " + message;
    case LlmErrorKind::Authentication: return "Authentication failed: " + message;
    case LlmErrorKind::RateLimited:
      if (retry_after_secs) return "Rate limited: retry after " + std::to_string(*retry_after_secs) + " seconds";
      return "Rate limited: retry later";
    case LlmErrorKind::Api: return "API error (" + std::to_string(status) + "): " + message;
    case LlmErrorKind::Timeout: return "Request timeout after " + std::to_string(timeout_ms) + "ms";
    case LlmErrorKind::InvalidRequest: return "Invalid request: " + message;
    case LlmErrorKind::Parse: return "Failed to parse response: " + message;
    case LlmErrorKind::Streaming: return "Streaming error: " + message;
    case LlmErrorKind::ModelNotFound: return "Model not found: " + message;
    case LlmErrorKind::ContextLength: return "Context length exceeded: " + message;
    case LlmErrorKind::NotConfigured: return "Provider not configured: " + message;
    case LlmErrorKind::Internal: return "Internal error: " + message;
  }
  return message;
}

LlmError LlmError::network(std::string message, std::optional<std::string> cause) {
  LlmError e = make(LlmErrorKind::Network, std::move(message));
  e.cause = std::move(cause);
  return e;
}
LlmError LlmError::authentication(std::string message) { return make(LlmErrorKind::Authentication, std::move(message)); }
LlmError LlmError::rate_limited(std::optional<std::uint64_t> retry_after_secs) {
  LlmError e = make(LlmErrorKind::RateLimited, "");
  e.retry_after_secs = retry_after_secs;
  return e;
}
LlmError LlmError::api(std::uint16_t status, std::string message) {
  LlmError e = make(LlmErrorKind::Api, std::move(message));
  e.status = status;
  return e;
}
LlmError LlmError::timeout(std::uint64_t ms) {
  LlmError e = make(LlmErrorKind::Timeout, "");
  e.timeout_ms = ms;
  return e;
}
LlmError LlmError::make(LlmErrorKind kind, std::string message) {
  LlmError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

std::optional<std::string> resolve_api_key(const ProviderConfig& cfg) {
  if (cfg.api_key) return cfg.api_key;
  std::string_view var = api_key_variable(cfg.kind);
  if (var.empty()) return std::nullopt;
  const char* v = std::getenv(std::string(var).c_str());
  if (!v) return std::nullopt;
  std::string_view value(v);
  if (!util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_configured_by_key(const ProviderConfig& cfg) {
  if (!cfg.enabled) return false;
  if (cfg.kind == ProviderKind::Ollama) return true;
  return resolve_api_key(cfg).has_value();
}

LlmResult<std::unique_ptr<LlmProvider>> create_provider(ProviderConfig cfg) {
  if (cfg.kind == ProviderKind::Ollama) cfg.allow_loopback_http = true;  // the local server speaks plain http
  net::ClientOptions opts;
  opts.timeout_ms = cfg.timeout_ms;
  opts.max_body_bytes = cfg.max_response_bytes;
  opts.allow_loopback_http = cfg.allow_loopback_http;
  auto client = net::HttpClient::create(opts);
  if (!client)
    return std::unexpected(LlmError::make(LlmErrorKind::Internal, "Failed to create HTTP client: " + client.error()));
  switch (cfg.kind) {
    case ProviderKind::OpenAI: return detail::make_openai(std::move(cfg), std::move(*client));
    case ProviderKind::Anthropic: return detail::make_anthropic(std::move(cfg), std::move(*client));
    case ProviderKind::Gemini: return detail::make_gemini(std::move(cfg), std::move(*client));
    case ProviderKind::Mistral: return detail::make_mistral(std::move(cfg), std::move(*client));
    case ProviderKind::OpenRouter: return detail::make_openrouter(std::move(cfg), std::move(*client));
    case ProviderKind::Ollama: return detail::make_ollama(std::move(cfg), std::move(*client));
  }
  return std::unexpected(LlmError::make(LlmErrorKind::Internal, "unknown provider kind"));
}

}  // namespace vz::llm
