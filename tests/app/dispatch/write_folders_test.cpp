// Every argument that names a folder to write is checked by the parameter reader itself: an empty
// text, a relative one (the folder the program was started from), one with ".." (beside the
// workspace) or with a NUL character fails before the operation runs, and nothing is written
// anywhere. One table over every such argument, called as the page calls them.
#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/command_call.hpp"
#include "tests/support/support.hpp"

namespace vz::dispatch {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Every entry beneath a folder, as relative paths.
std::vector<std::string> entries(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFolders, EveryFolderToWriteIsCheckedByTheParameterReader) {
  static Registry registry;
  static std::once_flag once;
  std::call_once(once, [] { vz::modules::register_all(registry); });
  test::TempDir dir;
  const fs::path ws = dir / "ws", start = dir / "depart";
  fs::create_directories(ws);
  fs::create_directories(start);
  // The folder the program was started from: a relative folder would land here.
  const fs::path cwd = fs::current_path();
  ASSERT_EQ(::chdir(start.c_str()), 0);
  struct Back {
    fs::path to;
    ~Back() { (void)!::chdir(to.c_str()); }
  } back{cwd};
  shell::AppHandle app(shell::AppHandle::Options{test::source_dir() / "resources", 1});

  const json set = {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", json::array()}};
  const json rule = {{"targetClass", "5A"}, {"targetDay", "Lundi"}, {"targetSlot", 1},
                     {"sourceClass", "5B"}, {"sourceDay", "Mardi"}, {"sourceSlot", 1}};
  struct Row {
    const char* command;
    const char* key;
    json args;  // the other arguments
  };
  const std::vector<Row> rows = {
      {"save_sharing_settings", "configRoot", {{"settings", json::object()}}},
      {"create_template", "folder", {{"name", "addition"}, {"theme", "Calcul"}}},
      {"save_planning_config", "generatedBase", {{"config", json::object()}}},
      {"upsert_planning_class", "generatedBase", {{"classId", "5A"}, {"classConfig", json::object()}}},
      {"remove_planning_class", "generatedBase", {{"classId", "5A"}}},
      {"add_reuse_rule", "generatedBase", {{"rule", rule}}},
      {"remove_reuse_rule", "generatedBase", {{"targetClass", "5A"}, {"targetDay", "Lundi"}, {"targetSlot", 1}}},
      {"save_progression_config", "generatedBase", {{"classId", "5A"}, {"config", json::object()}}},
      {"ensure_class_folder", "generatedBase", {{"classId", "5A"}}},
      {"migrate_level_to_subfolder", "generatedBase", {{"level", "5eme"}, {"subfolder", "5A"}}},
      {"save_question_set", "basePath", {{"questionSet", set}}},
      {"save_question_set_legacy", "basePath", {{"questionSet", set}}},
      // The class tests' folder, read by the one reader of the evaluation commands.
      {"delete_evaluation", "generatedBase", {{"evalId", "e1"}}},
      {"save_evaluation_results", "generatedBase", {{"evalId", "e1"}, {"participants", 20}, {"perQuestion", json::array()}}},
      {"reorder_evaluation_questions", "generatedBase", {{"evalId", "e1"}, {"fromIndex", 0}, {"toIndex", 1}}},
      {"duplicate_evaluation", "generatedBase", {{"evalId", "e1"}, {"targetClasse", "5B"}}},
  };
  struct Bad {
    std::string value;
    std::string reason;
  };
  const std::vector<Bad> bad = {
      {"", "Chemin vide"},
      {"relatif/x", "Chemin invalide : un chemin absolu est attendu"},
      {(ws / ".." / "dehors" / "x").native(), "Chemin invalide : traversée de répertoire interdite"},
      {(ws / std::string("a\0b", 3)).native(), "Chemin invalide : caractère nul interdit"},
  };
  for (const auto& row : rows) {
    for (const auto& b : bad) {
      SCOPED_TRACE(std::string(row.command) + " " + row.key + " = \"" + b.value + "\"");
      json args = row.args;
      args[row.key] = b.value;
      auto answer = test::call_command(app, registry, row.command, args);
      EXPECT_FALSE(answer.ok);
      ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
      EXPECT_EQ(answer.value.get<std::string>(),
                "invalid args `" + std::string(row.key) + "` for command `" + row.command + "`: " + b.reason);
    }
  }
  app.drain();
  EXPECT_EQ(entries(start), std::vector<std::string>{});
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"depart", "ws"}));
}

}  // namespace
}  // namespace vz::dispatch
