#pragma once
// Plumbing shared by the provider implementations (not for commands): the provider base class, the one
// way to send a request and read a whole or streamed answer, key redaction and JSON body writing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/llm/provider.hpp"
#include "core/llm/stream.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm::detail {

using Headers = std::vector<net::Header>;

// Replaces every occurrence of the key in the error's texts by "***" (keys of 4 bytes or more).
LlmError redact(LlmError e, const std::optional<std::string>& key);
template <class T>
LlmResult<T> redacted(LlmResult<T> r, const std::optional<std::string>& key) {
  if (!r) return std::unexpected(redact(std::move(r.error()), key));
  return r;
}

class ProviderBase : public LlmProvider {
 public:
  ProviderBase(ProviderConfig cfg, net::HttpClient client) : cfg_(std::move(cfg)), client_(std::move(client)) {}
  const ProviderConfig& config() const { return cfg_; }

 protected:
  std::string base_url() const;                       // configured, else the kind's default
  std::uint64_t timeout_for(const CompletionOptions& o) const { return o.timeout_ms.value_or(cfg_.timeout_ms); }
  // The key, or NotConfigured with `missing` ("OPENAI_API_KEY not set").
  LlmResult<std::string> key_or(std::string_view missing) const;
  // Runs `f(key)` with the key (NotConfigured with `missing` when there is none) and removes the key
  // from the texts of its error.
  template <class F>
  auto with_key(std::string_view missing, F&& f) const -> decltype(f(std::string())) {
    auto key = key_or(missing);
    if (!key) return std::unexpected(key.error());
    return redacted(f(*key), std::optional<std::string>(*key));
  }
  std::string default_or(std::string_view builtin) const { return cfg_.default_model.value_or(std::string(builtin)); }

  ProviderConfig cfg_;
  net::HttpClient client_;
};

// The request given the options' cancel switch.
inline net::HttpRequest cancellable(net::HttpRequest req, const CompletionOptions& options) {
  req.cancel = options.cancel;
  return req;
}

// Sends and reads the whole answer; transport failures through map_transport_error(timeout_ms).
LlmResult<net::HttpResponse> send_whole(const net::HttpClient& client, net::HttpRequest req, std::uint64_t timeout_ms);

struct StreamedAnswer {
  int status = 0;
  std::string error_body;               // status other than 200: the whole body, decoded
  std::optional<std::uint64_t> retry_after_secs;
};

// Sends a streamed request. Status 200: the body goes line by line to `handler`; a failure after the head
// is Streaming with the client's text (an over-long line or an oversized stream as well). Other statuses:
// the body is read whole into error_body. Failures before the head go through map_transport_error.
LlmResult<StreamedAnswer> send_streamed(const net::HttpClient& client, net::HttpRequest req,
                                        std::uint64_t timeout_ms, std::size_t max_line_bytes,
                                        LineReader::Handler handler);

// The steps every non-streamed completion shares: logs the request (Debug "<label> request to <url>
// with model <model>", Trace the body), sends it under `timeout_ms`, logs the status and body size
// (Trace), maps a status other than 200 with `map_error` and reads a 200 answer with `read`.
// Transport failures go through `map_transport` when given, else map_transport_error.
struct CompletionExchange {
  std::string log_target;  // "da_dodizorir::llm::openai", ...
  std::string_view label;  // "OpenAI", ...
  std::string_view model;
  std::uint64_t timeout_ms = 0;
  LlmError (*map_error)(int status, std::string_view body, std::optional<std::uint64_t> retry_after_secs) = nullptr;
  LlmError (*map_transport)(const net::HttpError& error, std::uint64_t timeout_ms) = nullptr;
};
using CompletionReader = std::function<LlmResult<LlmResponse>(std::string_view body)>;
LlmResult<LlmResponse> run_completion(const net::HttpClient& client, net::HttpRequest req,
                                      const CompletionExchange& exchange, const CompletionReader& read);

// Retry-After given in seconds, when the answer has one.
std::optional<std::uint64_t> retry_after_secs(const net::ResponseHead& head);

// Compact JSON text (keys in insertion order, UTF-8 unescaped).
std::string compact(const nlohmann::ordered_json& v);
// The 32-bit float as its shortest decimal JSON number (0.7f is written 0.7; not finite: null).
nlohmann::ordered_json float_json(float x);

// Parse failure of a successful answer: Parse with the reader's text.
LlmError parse_error(std::string reader_text);

}  // namespace vz::llm::detail
