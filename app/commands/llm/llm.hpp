#pragma once
// The chat-model commands. The authoring operations themselves live in core/llm/authoring.hpp
// (generate_question, improve_question, abstract_to_template, test_api_key, list_provider_models,
// ai_modify_content); this module adds what needs the desktop: the key storage.
#include <expected>
#include <string>
#include <string_view>

namespace vz::llm_commands {

// Keeps the trimmed key of `provider` in the user's Secret Service, one entry per provider (saving
// another provider's key leaves this one in place), after making sure that the workspace's config
// folder exists. The key is written nowhere else and never logged.
// Errors: "Provider inconnu: " + provider; "Impossible de creer le dossier config: " + system text;
// "Impossible d'ecrire la cle API: " + the storage's text (no Secret Service: the key is kept in memory
// until the program closes, written nowhere, and the text says it will not be remembered).
std::expected<void, std::string> save_api_key(std::string_view provider, std::string_view key);

// The Secret Service schema of the keys, shared with the shell's credentials facility.
const std::string& api_key_schema();

}  // namespace vz::llm_commands
