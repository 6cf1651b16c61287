/*
 * Holds the compile-time table of chat services and answers questions about a service by looking
 * up its row, so callers need no per-service branches for ids, addresses or key variables. The
 * same table drives construction: create_provider builds an HTTP client from the configuration,
 * then hands both to the constructor function stored in the kind's row. Key lookup also goes
 * through the row, falling back from the configured key to the environment variable it names. The
 * rest builds LlmError values and words them twice, in English by text() and in French by
 * user_text(). The tables are constant and nothing here keeps mutable state.
 */
#include "core/llm/provider.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "core/llm/implementations.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm {

namespace {

// The rows hold spans over these arrays, not copies, so the arrays need static storage. Nothing
// checks at compile time that a row's default_model also appears in its list; keep the two in step
// by hand.
constexpr std::string_view kOpenAiModels[] = {"gpt-4o", "gpt-4o-mini", "o3-mini", "o1"};
constexpr std::string_view kAnthropicModels[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-3-5-haiku-latest"};
constexpr std::string_view kGeminiModels[] = {"gemini-2.5-pro", "gemini-2.5-flash"};
constexpr std::string_view kMistralModels[] = {"mistral-large-latest", "mistral-small-latest"};
constexpr std::string_view kOpenRouterModels[] = {"openrouter/auto"};
constexpr std::string_view kOllamaModels[] = {"llama3.2", "llama3.1", "mistral", "mixtral",
                                              "gemma2",   "qwen2.5",  "phi4",    "deepseek-r1"};

// Fields a row leaves out take the defaults of ProviderRow and OpenAiFormat. Mistral gives only a
// label, so it gets Compat record names, no streaming and optional usage counts, while its
// timeout_ms stays 60000. Designated initialisers must follow the declaration order of the struct.
constexpr ProviderRow kRows[] = {
    {.kind = ProviderKind::OpenAI, .id = "openai", .name = "OpenAI", .default_model = "gpt-4o",
     .models = kOpenAiModels, .base_url = "https://api.openai.com/v1", .key_variable = "OPENAI_API_KEY",
     .make = detail::make_openai_format,
     .openai_format = OpenAiFormat{.label = "OpenAI", .records = OpenAiRecords::OpenAI, .streams = true, .usage_required = true,
                                   .reasoning_models = true, .openai_errors = true, .key_header_first = true}},
    {.kind = ProviderKind::Anthropic, .id = "anthropic", .name = "Anthropic (Claude)",
     .default_model = "claude-sonnet-4-5", .models = kAnthropicModels, .base_url = "https://api.anthropic.com/v1",
     .key_variable = "ANTHROPIC_API_KEY", .make = detail::make_anthropic, .openai_format = std::nullopt},
    {.kind = ProviderKind::Gemini, .id = "gemini", .name = "Google Gemini", .default_model = "gemini-2.5-flash",
     .models = kGeminiModels, .base_url = "https://generativelanguage.googleapis.com/v1beta",
     .key_variable = "GEMINI_API_KEY", .make = detail::make_gemini, .openai_format = std::nullopt},
    {.kind = ProviderKind::Mistral, .id = "mistral", .name = "Mistral AI", .default_model = "mistral-large-latest",
     .models = kMistralModels, .base_url = "https://api.mistral.ai/v1", .key_variable = "MISTRAL_API_KEY",
     .make = detail::make_openai_format, .openai_format = OpenAiFormat{.label = "Mistral"}},
    {.kind = ProviderKind::OpenRouter, .id = "openrouter", .name = "OpenRouter", .default_model = "openrouter/auto",
     .models = kOpenRouterModels, .base_url = "https://openrouter.ai/api/v1", .key_variable = "OPENROUTER_API_KEY",
     .make = detail::make_openai_format,
     .openai_format = OpenAiFormat{.label = "OpenRouter", .ranking_headers = true}},
    {.kind = ProviderKind::Ollama, .id = "ollama", .name = "Ollama (local)", .default_model = "llama3.2",
     .models = kOllamaModels, .requires_key = false, .timeout_ms = 120000, .base_url = "http://127.0.0.1:11434",
     .key_variable = "", .make = detail::make_ollama, .openai_format = std::nullopt},
};

// Row i is the row of ProviderKind i, so provider_row() finds a kind's row by its position.
static_assert([] {
  // For example, Mistral is enumerator 3 and must be the fourth row. The loop walks the rows, not
  // the enumerators, so a kind added at the end of the enum without a row still compiles.
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<std::size_t>(kRows[i].kind) != i || kRows[i].id.empty() || !kRows[i].make) return false;
  return true;
}(), "each provider row sits at its kind's position and names its id and constructor");

// Built once at compile time into static storage, so that provider_kinds() can return a span that
// stays valid for the whole run.
constexpr auto kKinds = [] {
  std::array<ProviderKind, std::size(kRows)> kinds{};
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kRows[i].kind;
  return kinds;
}();

}  // namespace

std::span<const ProviderRow> provider_rows() { return kRows; }

const ProviderRow& provider_row(ProviderKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // Guards the index against a kind beyond the table, such as a new last enumerator without a row
  // or an integer cast to ProviderKind.
  if (i >= std::size(kRows)) throw std::logic_error("provider kind without a row");
  return kRows[i];
}

std::span<const ProviderKind> provider_kinds() { return kKinds; }

std::string_view provider_id(ProviderKind kind) { return provider_row(kind).id; }

// An unknown id gives nullopt. An empty id never matches, because the static_assert above refuses
// rows with an empty id.
std::optional<ProviderKind> provider_kind_from_id(std::string_view id) {
  for (const auto& row : kRows)
    if (row.id == id) return row.kind;
  return std::nullopt;
}

std::string default_base_url(ProviderKind kind) { return std::string(provider_row(kind).base_url); }

std::string_view api_key_variable(ProviderKind kind) { return provider_row(kind).key_variable; }

std::string_view role_text(ChatRole role) {
  switch (role) {
    case ChatRole::System: return "system";
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
  }
  // Reached only by a value outside the three enumerators.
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

// Status 503 with message "busy" gives "API error (503): busy". RateLimited and Timeout ignore
// message and build their text from their own fields.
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

std::string LlmError::user_text() const {
  // Adds the separator only when there is a message, so an empty one leaves no dangling " : ".
  auto with = [this](std::string said) {
    if (!message.empty()) said += " : " + message;
    return said;
  };
  switch (kind) {
    case LlmErrorKind::Network: {
      // The HTTP client's text is French already ("requête annulée", "serveur injoignable (...)").
      const std::string detail = cause.value_or(message);
      // Cancellation is recognised by exact comparison with the HTTP client's wording; if that
      // wording changes, a cancelled request is reported as an unreachable service.
      if (detail == "requête annulée") return "requête arrêtée avant la réponse du service de discussion";
      return "le service de discussion n'a pas pu être joint" + (detail.empty() ? std::string() : " : " + detail);
    }
    case LlmErrorKind::Authentication: return with("clé API refusée par le service de discussion");
    case LlmErrorKind::RateLimited:
      if (retry_after_secs)
        return "le service de discussion limite les demandes : réessayez dans " + std::to_string(*retry_after_secs) + " s";
      return "le service de discussion limite les demandes : réessayez plus tard";
    case LlmErrorKind::Api: {
      const std::string code = std::to_string(status);
      // Redirects are not followed, so a 3xx status arrives here as an ordinary Api error. A 302
      // gets the advice to check the address; a 500 gets the general wording.
      std::string said = status >= 300 && status < 400
                             ? "le service de discussion a répondu par une redirection (statut HTTP " + code +
                                   "), qui n'est pas suivie : vérifiez l'adresse du service"
                             : "le service de discussion a répondu par une erreur (statut HTTP " + code + ")";
      if (!message.empty()) said += " : " + message;
      return said;
    }
    case LlmErrorKind::Timeout: return text();
    case LlmErrorKind::InvalidRequest: return with("demande refusée par le service de discussion");
    // Parse and Streaming leave out message, which remains available through text().
    case LlmErrorKind::Parse:
      return "la réponse du service de discussion est illisible (elle n'a pas la forme d'une réponse de discussion)";
    case LlmErrorKind::Streaming: return "la réponse du service de discussion s'est interrompue en cours de route";
    case LlmErrorKind::ModelNotFound: return with("modèle introuvable chez le service de discussion");
    case LlmErrorKind::ContextLength: return with("texte trop long pour le modèle");
    case LlmErrorKind::NotConfigured: return with("service de discussion non configuré");
    case LlmErrorKind::Internal: return with("erreur interne");
  }
  return message;
}

// The two strings serve different readers: text() uses message alone, while user_text() prefers
// cause and falls back to message.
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
// Sets only kind and message. An Api error built directly through it would print status 0, so use
// api(), timeout() and rate_limited() for the kinds that carry a number.
LlmError LlmError::make(LlmErrorKind kind, std::string message) {
  LlmError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

std::optional<std::string> resolve_api_key(const ProviderConfig& cfg) {
  // A configured key wins even when it is empty, and it skips the UTF-8 check made on the
  // environment value.
  if (cfg.api_key) return cfg.api_key;
  std::string_view var = api_key_variable(cfg.kind);
  // Ollama's row names no variable, so without a configured key it ends here.
  if (var.empty()) return std::nullopt;
  const char* v = std::getenv(std::string(var).c_str());
  if (!v) return std::nullopt;
  std::string_view value(v);
  if (!util::is_valid_utf8(value)) return std::nullopt;
  // Copied out because the buffer returned by getenv belongs to the environment and may change
  // later.
  return std::string(value);
}

// The enabled flag is tested first, so a disabled Ollama is not configured either. For other kinds
// the environment may be read on each call, so the answer can change while the program runs.
bool is_configured_by_key(const ProviderConfig& cfg) {
  if (!cfg.enabled) return false;
  if (cfg.kind == ProviderKind::Ollama) return true;
  return resolve_api_key(cfg).has_value();
}

// A missing key is not checked here. The time-out comes from cfg, not from the row: Ollama's
// 120000 ms applies only if the caller has copied it into the configuration.
LlmResult<std::unique_ptr<LlmProvider>> create_provider(ProviderConfig cfg) {
  if (cfg.kind == ProviderKind::Ollama) cfg.allow_loopback_http = true;  // the local server speaks plain http
  net::ClientOptions opts;
  opts.timeout_ms = cfg.timeout_ms;
  opts.max_body_bytes = cfg.max_response_bytes;
  opts.allow_loopback_http = cfg.allow_loopback_http;
  auto client = net::HttpClient::create(opts);
  if (!client)
    return std::unexpected(LlmError::make(LlmErrorKind::Internal, "Failed to create HTTP client: " + client.error()));
  // The constructor is fetched in its own statement because cfg is moved in the next one.
  // max_line_bytes is not among the client options set above and reaches the provider only inside
  // cfg.
  const auto make = provider_row(cfg.kind).make;
  return make(std::move(cfg), std::move(*client));
}

}  // namespace vz::llm
