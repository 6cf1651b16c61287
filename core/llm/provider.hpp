#pragma once
// Chat-model providers: one interface, one row per service (provider_rows(): its name, address,
// key, models and wire format).
//
// Usage (a command obtains a provider through resolve_provider, core/llm/catalogue.hpp, which fills the
// configuration; direct use looks like this):
//
//   vz::llm::ProviderConfig cfg{.kind = vz::llm::ProviderKind::OpenAI, .api_key = key};
//   auto provider = vz::llm::create_provider(std::move(cfg));
//   if (!provider) return std::unexpected("Erreur LLM: " + provider.error().text());
//   vz::llm::CompletionOptions opt{.timeout_ms = 60000, .temperature = 0.7f, .max_tokens = 1500,
//                                  .json_mode = true};
//   auto answer = (*provider)->complete("gpt-4o", {{vz::llm::ChatRole::System, system},
//                                                   {vz::llm::ChatRole::User, question}}, opt);
//   if (!answer) return std::unexpected("Erreur LLM: " + answer.error().text());
//   use(answer->content);             // then vz::llm::parse_llm_json(answer->content) for JSON answers
//
//   // Streamed: pieces arrive on a bounded channel (core/llm/channel.hpp) while the call runs.
//   auto [tx, rx] = vz::llm::make_text_channel(16);
//   std::jthread reader([&rx] { while (auto piece = rx.receive()) show(*piece); });
//   auto whole = (*provider)->stream(model, messages, opt, std::move(tx));
//
// Calls block the calling thread until the exchange is over: run them on a worker thread (the program's
// thread pool), never on a socket server's I/O thread or the window's main thread. One provider object
// may serve several calls at once from several threads; it is never changed by them.
//
// Errors: every failure is an LlmError; its text() is "<English prefix>: <detail>" (table below), which
// commands embed in their French messages. The key test recognises a refused key by kind Authentication
// (text "Authentication failed: ...") or a 401 status. Nothing is retried anywhere in this layer.
//
//   kind            text
//   Network         "Network error: " + message          (refused connection: "Connection failed")
//   Authentication  "Authentication failed: " + message
//   RateLimited     "Rate limited: retry after N seconds" (Retry-After header given), else "Rate limited: retry later"
//   Api             "API error (" + status + "): " + message
//   Timeout         "Request timeout after " + ms + "ms"   (the time-out that was in force)
//   InvalidRequest  "Invalid request: " + message
//   Parse           "Failed to parse response: " + message (the JSON reader's text)
//   Streaming       "Streaming error: " + message          (the body failed after the head of a stream)
//   ModelNotFound   "Model not found: " + message
//   ContextLength   "Context length exceeded: " + message
//   NotConfigured   "Provider not configured: " + message  ("OPENAI_API_KEY not set", ...)
//   Internal        "Internal error: " + message
//
// Keys: an API key travels only in a request header (never in an address or a body), is never logged,
// never appears in an error text (a service message that echoes it gets "***" in its place) and never in
// the printable form of a configuration (describe()).
//
// Transport (core/net/http_client.hpp): TLS verified, no redirects followed, https only (plain http only to
// a loopback address when ProviderConfig::allow_loopback_http is set, which Ollama always sets), bounded
// bodies and stream lines, total time-out per request: CompletionOptions::timeout_ms when given, else
// ProviderConfig::timeout_ms; list_models always runs under ProviderConfig::timeout_ms.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/llm/channel.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm {

// A name for each row of provider_rows(); the rows are the list (provider_kinds()).
enum class ProviderKind { OpenAI, Anthropic, Gemini, Mistral, OpenRouter, Ollama };

struct ProviderConfig;
class LlmProvider;

// How a service speaks the OpenAI chat-completions format (one client for all of them,
// core/llm/openai_format.hpp): what it differs in.
// The names the JSON reader gives the format's records in its texts: "struct OpenAIResponse", ... or
// "struct CompatResponse", ...
enum class OpenAiRecords { OpenAI, Compat };
struct OpenAiFormat {
  std::string_view label;                      // in the logs: "OpenAI", "Mistral", ...
  OpenAiRecords records = OpenAiRecords::Compat;
  bool streams = false;           // server-sent events on the wire; else stream() sends the whole text at once
  bool usage_required = false;    // the three token counts of `usage` are required (else 0 when absent)
  bool reasoning_models = false;  // o-series models get max_completion_tokens and no temperature
  bool openai_errors = false;     // OpenAI's own error reading (openai_format.hpp: map_error)
  bool key_header_first = false;  // Authorization before Content-Type
  bool ranking_headers = false;   // OpenRouter's HTTP-Referer and X-Title
};

// Everything the program knows about one chat service: one row each (provider.cpp), in ProviderKind
// order (checked when the program is compiled).
struct ProviderRow {
  ProviderKind kind;
  std::string_view id;               // "openai", ...: the name in settings, commands and log targets
  std::string_view name;             // shown to the teacher: "OpenAI", "Anthropic (Claude)", ...
  std::string_view default_model;    // the model a request uses when it names none
  std::span<const std::string_view> models;  // the suggested models
  bool requires_key = true;
  std::uint64_t timeout_ms = 60000;  // of each request
  std::string_view base_url;         // the service's address, no trailing slash
  std::string_view key_variable;     // the key's environment variable; empty: no key
  std::unique_ptr<LlmProvider> (*make)(ProviderConfig cfg, net::HttpClient client) = nullptr;
  std::optional<OpenAiFormat> openai_format;  // set: the OpenAI-format client serves it
};
// Every service, in ProviderKind order.
std::span<const ProviderRow> provider_rows();
const ProviderRow& provider_row(ProviderKind kind);
// The kinds of the rows, in their order.
std::span<const ProviderKind> provider_kinds();

// The row's id.
std::string_view provider_id(ProviderKind kind);
std::optional<ProviderKind> provider_kind_from_id(std::string_view id);  // exact, case-sensitive
// The row's address, without a trailing slash.
std::string default_base_url(ProviderKind kind);
// The row's key variable ("OPENAI_API_KEY", ...); empty for a service without a key.
std::string_view api_key_variable(ProviderKind kind);

inline constexpr std::size_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kDefaultMaxLineBytes = 1024 * 1024;

struct ProviderConfig {
  ProviderKind kind = ProviderKind::OpenAI;
  std::optional<std::string> api_key;        // used unchanged; absent: the kind's key variable is read
  std::optional<std::string> base_url;       // replaces default_base_url(kind); the path is appended as text
  std::optional<std::string> default_model;  // answered by default_model()
  std::uint64_t timeout_ms = 60000;          // total time-out of each request
  bool enabled = true;                       // is_configured() answers false when clear
  bool allow_loopback_http = false;          // plain http to 127.0.0.0/8, [::1], localhost (Ollama: always)
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;  // whole answers and whole streams
  std::size_t max_line_bytes = kDefaultMaxLineBytes;          // one line of a streamed answer
};

// Printable form for logs and diagnostics; the key shows as "<set>" or "<none>", never its value.
std::string describe(const ProviderConfig& cfg);

enum class ChatRole { System, User, Assistant };
std::string_view role_text(ChatRole role);  // "system", "user", "assistant"

struct ChatMessage {
  ChatRole role = ChatRole::User;
  std::string content;
};

struct CompletionOptions {
  std::optional<std::uint64_t> timeout_ms;   // this request's total time-out
  std::vector<std::string> stop;             // stop sequences
  std::optional<float> temperature;          // absent: the service's default
  std::optional<std::uint32_t> max_tokens;   // absent: the service's (or provider's) default
  bool stream = false;                       // ignored: complete() never streams, stream() always does
  bool json_mode = false;                    // ask for one JSON object where the service supports it
  std::shared_ptr<const net::Cancel> cancel; // set: the request ends at once (Network "request cancelled")
};

struct TokenUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

struct LlmResponse {
  std::string content;                       // empty when the service returned no text
  std::string model;                         // as reported by the service, else the requested one
  std::optional<TokenUsage> usage;
  std::optional<std::string> finish_reason;  // as the service spells it
};

enum class LlmErrorKind {
  Network, Authentication, RateLimited, Api, Timeout, InvalidRequest, Parse, Streaming, ModelNotFound,
  ContextLength, NotConfigured, Internal,
};

struct LlmError {
  LlmErrorKind kind = LlmErrorKind::Internal;
  std::string message;                            // detail (empty for RateLimited and Timeout)
  std::uint16_t status = 0;                       // Api: the HTTP status
  std::uint64_t timeout_ms = 0;                   // Timeout: the time-out in force
  std::optional<std::uint64_t> retry_after_secs;  // RateLimited: the service's Retry-After, when given
  std::optional<std::string> cause;               // Network: the HTTP client's own text

  std::string text() const;  // see the table at the top of this file
  // What a teacher reads: in French, what happened (a service unreachable, an answer that cannot be
  // read, a redirection, a refused key...), with the service's own message where it gave one; the
  // technical detail (text()) belongs in the log. A time-out keeps text(), which the page and the
  // remote peers recognise.
  std::string user_text() const;

  static LlmError network(std::string message, std::optional<std::string> cause = std::nullopt);
  static LlmError authentication(std::string message);
  static LlmError rate_limited(std::optional<std::uint64_t> retry_after_secs);
  static LlmError api(std::uint16_t status, std::string message);
  static LlmError timeout(std::uint64_t ms);
  static LlmError make(LlmErrorKind kind, std::string message);
};

template <class T>
using LlmResult = std::expected<T, LlmError>;

class LlmProvider {
 public:
  virtual ~LlmProvider() = default;
  virtual std::string name() const = 0;                          // the kind's identifier
  virtual bool is_configured() const = 0;                        // enabled and (key found or Ollama)
  // The model identifiers the service reports, in its order.
  virtual LlmResult<std::vector<std::string>> list_models() const = 0;
  // One non-streamed completion.
  virtual LlmResult<LlmResponse> complete(const std::string& model, std::vector<ChatMessage> messages,
                                          CompletionOptions options) const = 0;
  // A streamed completion: each piece of text is sent on `sender` as it arrives (waiting while the
  // channel is full); the sender is released when the call ends, whatever the outcome. A receiver that
  // goes away stops the reading and the call succeeds with what it gathered. Gemini, and the
  // OpenAI-format services whose row does not stream, send the whole text as one piece after completing.
  virtual LlmResult<LlmResponse> stream(const std::string& model, std::vector<ChatMessage> messages,
                                        CompletionOptions options, TextSender sender) const = 0;
};

// Builds the provider of cfg.kind with its own HTTP client (time-out cfg.timeout_ms). Fails with Internal
// "Failed to create HTTP client: ..." when the client cannot be built.
LlmResult<std::unique_ptr<LlmProvider>> create_provider(ProviderConfig cfg);

// The configured key, else the kind's key variable when set (an empty value counts as a key) and valid
// UTF-8; Ollama: the configured key or none.
std::optional<std::string> resolve_api_key(const ProviderConfig& cfg);

// The shared is_configured() rule of the keyed providers.
bool is_configured_by_key(const ProviderConfig& cfg);

}  // namespace vz::llm
