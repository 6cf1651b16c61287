#pragma once
// The chat-model commands. The authoring operations themselves live in core/llm/authoring.hpp
// (generate_question, improve_question, abstract_to_template, test_api_key, list_provider_models,
// ai_modify_content); this module adds what needs the desktop: the key storage.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vz::llm_commands {

// Keeps the key of `provider` as the page's "plugin:credentials|set" does (shell::keep_api_key: trimmed,
// one entry per provider in the user's Secret Service), after making sure that the workspace's config
// folder exists. The key is written nowhere else and never logged. Answers nothing once the Secret
// Service keeps it, or the teacher's notice when it serves until the program closes only.
// Errors: "Provider inconnu: " + provider; "Impossible de créer le dossier config: " + system text;
// "Impossible d'écrire la clé API: " + the storage's text.
std::expected<std::optional<std::string>, std::string> save_api_key(std::string_view provider, std::string_view key);

// The Secret Service schema of the keys, shared with the shell's credentials facility.
const std::string& api_key_schema();

}  // namespace vz::llm_commands
