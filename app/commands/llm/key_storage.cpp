#include <filesystem>
#include <system_error>

#include "app/commands/llm/llm.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/shell/plugins/credentials.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "core/llm/provider.hpp"

namespace vz::llm_commands {

const std::string& api_key_schema() {
  static const std::string schema = shell::PluginOptions{}.credentials_schema;
  return schema;
}

std::expected<std::optional<std::string>, std::string> save_api_key(std::string_view provider, std::string_view key) {
  if (!llm::provider_kind_from_id(provider)) return std::unexpected("Provider inconnu: " + std::string(provider));
  std::error_code ec;
  std::filesystem::create_directories(shared::workspace_root() / "config", ec);
  if (ec) return std::unexpected("Impossible de créer le dossier config: " + ec.message());
  // Kept as the page keeps a key (plugin:credentials|set): a key that serves this session only is
  // kept, and the teacher told so.
  auto kept = shell::keep_api_key(api_key_schema(), std::string(provider), key);
  if (!kept) return std::unexpected("Impossible d'écrire la clé API: " + kept.error());
  return kept;
}

}  // namespace vz::llm_commands
