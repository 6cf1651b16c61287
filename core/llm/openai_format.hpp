#pragma once
// The OpenAI chat-completions format: one client for every service whose row has an `openai_format`
// (provider.hpp), parameterised by it. Adding such a service is one row.
//
//   POST {base}/chat/completions with {"model","messages":[{"role","content"}],"temperature"?,
//   "max_tokens"? (a reasoning model of a row with `reasoning_models`: "max_completion_tokens" and
//   no temperature),"stop"? (non-empty),"stream","response_format"? ({"type":"json_object"} in JSON
//   mode)}, compact. Headers "Authorization: Bearer <key>" and "Content-Type: application/json" (a
//   row with `key_header_first`: in this order; else Content-Type first), then the ranking headers
//   of a row with `ranking_headers`.
//   Status exactly 200: the first choice's message content (empty without choice or message; a null
//   content is a Parse failure) and finish_reason; model = the answer's, else the requested one;
//   usage when the answer has one (each count required with `usage_required`, else 0 when absent).
//   A row with `streams` reads server-sent events ("data: " chunks, "[DONE]"); the others complete
//   and send the whole text as one piece.
//   Other statuses: map_error below.
// fetch_model_ids: GET; 200: the "id" of each "data" entry in the answer's order; else
// map_error(compatible).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/llm/provider.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm::detail {

// The provider of `cfg.kind`, whose row must have an openai_format.
std::unique_ptr<LlmProvider> make_openai_format(ProviderConfig cfg, net::HttpClient client);

// An error answer. The message is error.message of {"error":{"message":...}}. With `openai_errors`:
// a body that does not read so is Api(status, body); 400 with code "context_length_exceeded" is
// ContextLength, other 400 InvalidRequest, 401 Authentication. Without: the message is the whole
// body when it does not read so; 400 InvalidRequest, 401/403 Authentication. Both: 404
// ModelNotFound, 429 RateLimited (Retry-After seconds when the answer gave one), other
// Api(status, message).
LlmError map_error(const OpenAiFormat& format, int status, std::string_view body,
                   std::optional<std::uint64_t> retry_after_secs);

LlmResult<std::vector<std::string>> fetch_model_ids(const net::HttpClient& client, const std::string& url,
                                                    const std::vector<net::Header>& headers, std::uint64_t timeout_ms);

}  // namespace vz::llm::detail
