#pragma once
// Constructors of the six provider implementations (used by create_provider only).
#include <memory>

#include "core/llm/provider.hpp"
#include "core/net/http_client.hpp"

namespace vz::llm::detail {

std::unique_ptr<LlmProvider> make_openai(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_anthropic(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_gemini(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_mistral(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_openrouter(ProviderConfig cfg, net::HttpClient client);
std::unique_ptr<LlmProvider> make_ollama(ProviderConfig cfg, net::HttpClient client);

}  // namespace vz::llm::detail
