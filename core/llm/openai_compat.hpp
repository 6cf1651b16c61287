#pragma once
// Requests shared by the services that speak the OpenAI-style protocol (OpenAI's model list, Anthropic's
// model list, Mistral and OpenRouter for everything).
//
//   auto ids = vz::llm::compat::fetch_model_ids(client, base + "/models", {{"Authorization", "Bearer " + k}},
//                                                 timeout_ms);
//   auto answer = vz::llm::compat::chat_completion(client, base + "/chat/completions", headers,
//                                                   "mistral-large-latest", messages, options, timeout_ms,
//                                                   {"da_dodizorir::llm::mistral", "Mistral"});
//
// chat_completion: POST, "Content-Type: application/json" first, then the caller's headers in order; the
// body is build_request_body(): {"model","messages":[{"role","content"}],"temperature"?,"max_tokens"?,
// "stop"? (non-empty),"stream":false,"response_format"? ({"type":"json_object"} in JSON mode)}, compact.
// Status exactly 200: parse_response(); anything else (2xx included): map_compat_error(). Logged as every
// completion is (detail::run_completion).
// parse_response: {"choices" (required), "usage"? (counts default 0), "model"?}; the first choice's
// message content (empty without choice or message; a null content is a Parse failure), its
// finish_reason; model = the answer's, else the requested one.
// fetch_model_ids: GET; 200: the "id" of each "data" entry in the answer's order; else map_compat_error.
// map_compat_error: message = error.message of {"error":{"message":...}}, else the whole body;
// 400 InvalidRequest, 401/403 Authentication, 404 ModelNotFound, 429 RateLimited (Retry-After seconds
// when the answer gave one), other Api(status, message).
// Transport failures go through map_transport_error with the time-out given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/llm/provider.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm::compat {

std::string build_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                               const CompletionOptions& options);

LlmResult<LlmResponse> parse_response(std::string_view body, const std::string& requested_model);

LlmError map_compat_error(int status, std::string_view body,
                          std::optional<std::uint64_t> retry_after_secs = std::nullopt);

LlmResult<std::vector<std::string>> fetch_model_ids(const net::HttpClient& client, const std::string& url,
                                                    const std::vector<net::Header>& headers, std::uint64_t timeout_ms);

// Who is asking, for the logs: target "da_dodizorir::llm::mistral" and label "Mistral", and the like.
struct CompatService {
  std::string log_target;
  std::string label;
};

LlmResult<LlmResponse> chat_completion(const net::HttpClient& client, const std::string& url,
                                       const std::vector<net::Header>& headers, const std::string& model,
                                       const std::vector<ChatMessage>& messages, const CompletionOptions& options,
                                       std::uint64_t timeout_ms, const CompatService& service);

}  // namespace vz::llm::compat
