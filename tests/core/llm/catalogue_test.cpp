/*
 * Checks the provider list offered to the page and the step that turns a provider id, a key and a
 * model into a ready provider. The catalogue is compared row by row with the provider table, then
 * in the JSON form the page reads. Resolving goes from id to key to model and yields either the
 * provider with its effective model or a French message for the user. The base address can come
 * from an environment variable, so the tests set it before they resolve. A refused address does
 * not stop resolving: it shows up as an error of the first call.
 */
#include "core/llm/catalogue.hpp"

#include <gtest/gtest.h>

#include "tests/support/stub_http.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz::llm;

TEST(ProviderCatalogue, OneEntryPerRowInOrderWithItsKeyAndModels) {
  auto list = provider_catalogue(provider_kinds());
  const auto rows = provider_rows();
  // Must end the test on a mismatch, because the loop indexes list with positions taken from rows.
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(list[i].id, rows[i].id);
    EXPECT_EQ(list[i].name, rows[i].name);
    EXPECT_EQ(list[i].requires_api_key, rows[i].requires_key);
    EXPECT_EQ(list[i].default_model, rows[i].default_model);
    EXPECT_EQ(list[i].available_models, std::vector<std::string>(rows[i].models.begin(), rows[i].models.end()));
    EXPECT_EQ(provider_timeout_ms(rows[i].kind), rows[i].timeout_ms);
  }
  // The form the page reads, and the facts the page's settings rely on.
  EXPECT_EQ(to_json(list.front()).dump(),
            R"({"id":"openai","name":"OpenAI","requiresApiKey":true,"defaultModel":"gpt-4o",)"
            R"("availableModels":["gpt-4o","gpt-4o-mini","o3-mini","o1"]})");
  // The loop above compares the catalogue with the table, so a changed row would pass it
  // unnoticed. These literal values pin the rows themselves.
  EXPECT_EQ(provider_row(ProviderKind::Gemini).default_model, "gemini-2.5-flash");
  EXPECT_EQ(provider_row(ProviderKind::Mistral).name, "Mistral AI");
  EXPECT_FALSE(provider_row(ProviderKind::Ollama).requires_key);
  EXPECT_EQ(provider_row(ProviderKind::Ollama).models.size(), 8u);
  EXPECT_EQ(provider_timeout_ms(ProviderKind::Ollama), 120000u);
  EXPECT_EQ(provider_timeout_ms(ProviderKind::Gemini), 60000u);
}

TEST(ResolveProvider, RefusalsAndEffectiveModel) {
  // The variable is set on purpose: the "anthropic" rows without a usable key are still refused,
  // so resolve_provider does not fall back to the environment for the key.
  vz::test::ScopedEnv env("ANTHROPIC_API_KEY", std::string("from-env"));
  // An id must match exactly, and the refusal quotes it as given, leading space included. A key of
  // blanks counts as missing, and that message uses the display name. An absent model takes the
  // row's default, but an empty one is a choice and stays empty.
  struct Case {
    const char* id;
    std::optional<std::string> key;
    std::optional<std::string> model;
    const char* error;   // nullptr: resolves
    const char* model_out;
  } cases[] = {
      {"OpenAI", std::string("k"), std::nullopt, "Provider inconnu: OpenAI", nullptr},
      {" openai", std::string("k"), std::nullopt, "Provider inconnu:  openai", nullptr},
      {"anthropic", std::nullopt, std::nullopt, "Clé API Anthropic (Claude) requise", nullptr},
      {"anthropic", std::string("  \t"), std::nullopt, "Clé API Anthropic (Claude) requise", nullptr},
      {"mistral", std::string(""), std::nullopt, "Clé API Mistral AI requise", nullptr},
      {"gemini", std::string("k"), std::nullopt, nullptr, "gemini-2.5-flash"},
      {"openai", std::string("k"), std::string("my-model"), nullptr, "my-model"},
      {"openai", std::string("k"), std::string(""), nullptr, ""},
      {"ollama", std::nullopt, std::nullopt, nullptr, "llama3.2"},
      {"ollama", std::string("ignored"), std::nullopt, nullptr, "llama3.2"},
  };
  for (const auto& c : cases) {
    auto r = resolve_provider(c.id, c.key, c.model);
    if (c.error) {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << c.id << ": " << r.error();
      EXPECT_EQ(r->model, c.model_out);
      EXPECT_EQ(r->provider->name(), c.id);
    }
  }
  // The configuration form follows the same rule for the model: nullopt gives the row's default.
  auto from_cfg = resolve_provider_from_config({.provider = "openrouter", .api_key = "k", .model = std::nullopt});
  ASSERT_TRUE(from_cfg);
  EXPECT_EQ(from_cfg->model, "openrouter/auto");
}

TEST(ResolveProvider, KeyKeptWithItsSpacesAndBaseAddressFromEnvironment) {
  vz::test::StubServer server;
  server.reply(vz::test::StubReply::json(200, R"({"data":[{"id":"m"}]})"));
  // The variable replaces the whole base address, version path included; "/models" is appended to
  // it, which gives the "/v1/models" seen below.
  vz::test::ScopedEnv env(base_url_variable(ProviderKind::OpenAI), server.url() + "/v1");
  EXPECT_EQ(base_url_variable(ProviderKind::OpenAI), "VIZARAVU_OPENAI_BASE_URL");
  auto r = resolve_provider("openai", std::string("  sk-x"), std::nullopt);
  ASSERT_TRUE(r) << r.error();
  auto models = r->provider->list_models();
  ASSERT_TRUE(models) << models.error().text();
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/v1/models");
  // Three spaces in all: one belongs to "Bearer ", two to the key.
  EXPECT_EQ(log[0].header("Authorization"), "Bearer   sk-x");  // not trimmed
}

TEST(ResolveProvider, PlainHttpElsewhereThanLoopbackIsRefused) {
  // The .invalid domain is reserved and has no hosts, so no real server could be reached even if
  // the refusal did not come.
  vz::test::ScopedEnv env(base_url_variable(ProviderKind::Mistral), std::string("http://example.invalid/v1"));
  auto r = resolve_provider("mistral", std::string("k"), std::nullopt);
  ASSERT_TRUE(r);
  auto models = r->provider->list_models();
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().kind, LlmErrorKind::Network);
  EXPECT_TRUE(models.error().text().starts_with("Network error: Adresse refusée : http simple refusé"))
      << models.error().text();
}

}  // namespace
