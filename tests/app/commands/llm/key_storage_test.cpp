// API keys kept in the Secret Service, one entry per provider, and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/llm/llm.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/shell/plugins/credentials.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz;
namespace fs = std::filesystem;

std::optional<std::string> stored(const std::string& provider) {
  auto r = shell::credential_get(llm_commands::api_key_schema(), provider);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::nullopt;
}

// Every file below `folder`, read whole.
std::string all_files(const fs::path& folder) {
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out += test::read_file(e.path());
  return out;
}

TEST(KeyStorage, KeepsOneTrimmedKeyPerProviderInTheSecretServiceOnly) {
  test::TempDir home;
  test::ScopedEnv env("HOME", home.path().string());
  const fs::path root = shared::workspace_root();

  ASSERT_TRUE(llm_commands::save_api_key("openai", "  sk-first-1234\n"));
  ASSERT_TRUE(llm_commands::save_api_key("anthropic", "sk-ant-5678"));
  EXPECT_EQ(stored("openai"), "sk-first-1234");
  EXPECT_EQ(stored("anthropic"), "sk-ant-5678");  // the second provider did not replace the first

  ASSERT_TRUE(llm_commands::save_api_key("openai", "sk-second-9999"));
  EXPECT_EQ(stored("openai"), "sk-second-9999");
  EXPECT_EQ(stored("anthropic"), "sk-ant-5678");

  ASSERT_TRUE(llm_commands::save_api_key("mistral", " \t\n"));
  EXPECT_EQ(stored("mistral"), "");

  EXPECT_TRUE(fs::is_directory(root / "config"));
  std::string files = all_files(home.path());
  EXPECT_EQ(files.find("sk-second-9999"), std::string::npos);
  EXPECT_EQ(files.find("sk-ant-5678"), std::string::npos);

  EXPECT_EQ(llm_commands::save_api_key("chatgpt", "k").error(), "Provider inconnu: chatgpt");
  EXPECT_EQ(stored("chatgpt"), std::nullopt);
}

TEST(KeyStorage, ConfigFolderThatCannotBeCreatedStoresNothing) {
  test::TempDir home;
  test::ScopedEnv env("HOME", home.path().string());
  fs::create_directories(shared::workspace_root());
  test::write_file(shared::workspace_root() / "config", "a file where the folder should be");
  auto r = llm_commands::save_api_key("gemini", "sk-gem-0000");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Impossible de créer le dossier config: ")) << r.error();
  EXPECT_EQ(stored("gemini"), std::nullopt);
}

// Run with no reachable session bus: the key serves until the program closes, in memory only, and
// the command says so as the page's own call does, without failing.
TEST(NoSecretService, SavingSaysTheKeyIsNotRememberedKeepsItForTheSessionAndWritesNoFile) {
  test::TempDir home;
  test::ScopedEnv env("HOME", home.path().string());
  auto r = llm_commands::save_api_key("openai", " sk-nowhere-4321\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::optional<std::string>(shell::kKeyNotRemembered));
  EXPECT_EQ(stored("openai"), "sk-nowhere-4321");
  EXPECT_EQ(all_files(home.path()).find("sk-nowhere-4321"), std::string::npos);

  auto kept = shell::credential_set(llm_commands::api_key_schema(), "mistral", "ms-session-1");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->remembered);
  EXPECT_EQ(stored("mistral"), "ms-session-1");
  ASSERT_TRUE(shell::credential_delete(llm_commands::api_key_schema(), "mistral"));
  EXPECT_FALSE(shell::credential_get(llm_commands::api_key_schema(), "mistral"));  // the service's error again
}

}  // namespace
