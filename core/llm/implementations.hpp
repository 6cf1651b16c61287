#pragma once
// Constructors of the provider implementations (named by the rows of provider.cpp only); the
// OpenAI-format client's is in openai_format.hpp.
#include <memory>

#include "core/llm/openai_format.hpp"
#include "core/llm/provider.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm::detail {

std::unique_ptr<LlmProvider> make_anthropic(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_gemini(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_ollama(ProviderConfig cfg, net::HttpClient client);

}  // namespace vz::llm::detail
