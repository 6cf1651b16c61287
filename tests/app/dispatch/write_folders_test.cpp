// Every argument that names a folder to write is checked by the parameter reader itself: an empty
// text, a relative one (the folder the program was started from), one with ".." (beside the
// workspace) or with a NUL character fails before the operation runs, and nothing is written
// anywhere. One table over every such argument, called as the page calls them, and the remote
// methods among them called as a remote client does. Where the command gives "no folder" a meaning
// of its own (its default folder, its "not configured" text), an empty or blank text still reaches it.
// The home folder, and every folder holding it, is no folder to write into either, whoever names it.
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/util/path_check.hpp"
#include "tests/support/command_call.hpp"
#include "tests/support/pdf_build.hpp"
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
  // The user's home folder for this test: the folder holding it (and "/") hold it too.
  const fs::path home = dir / "maison";
  fs::create_directories(home);
  test::ScopedEnv home_env("HOME", home.string());
  base::AppHandle app(base::AppHandle::Options{test::source_dir() / "resources", 1});
  // A PDF to draw: a refused folder for its page images is answered as the conversion's refusal.
  test::write_file(ws / "s.pdf", test::pdf_of_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 80] >>"}));

  const json set = {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", json::array()}};
  const json rule = {{"targetClass", "5A"}, {"targetDay", "Lundi"}, {"targetSlot", 1},
                     {"sourceClass", "5B"}, {"sourceDay", "Mardi"}, {"sourceSlot", 1}};
  struct Row {
    const char* command;
    const char* key;
    json args;  // the other arguments
    // Where "no folder" has a meaning of the command's own (its default folder, or its "not
    // configured" text), an empty or blank text reaches the command: its answer then.
    const char* none = nullptr;
  };
  const json bug_report = {{"id", "r1"}};
  const json remark = {{"template_id", "t1"}};
  const std::string inspector_empty = "bug_reports_dir is empty - configure it in Settings > Dev Inspector";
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
      {"compile_question_set", "generatedBase", {{"questionSet", set}, {"lualatexPath", ""}, {"openAfter", false}}},
      {"ensure_directory", "path", json::object()},
      {"sync_to_binding", "bindingBase", {{"sourcePath", (ws / "generated" / "5A" / "s.pdf").native()},
                                          {"generatedBase", (ws / "generated").native()}},
       "Chemin de synchronisation non configuré"},
      // The period batch's writers.
      {"generate_progression_batch", "generatedBase", {{"classId", "5A"}, {"periodIndex", 0}}},
      {"redraw_changed_template_sessions", "generatedBase", {{"classId", "5A"}, {"periodIndex", 0}}},
      {"compute_retention_analysis", "generatedBase", {{"classId", "5A"}, {"periodIndex", 0}}},
      {"compile_progression_batch", "generatedBase", {{"classId", "5A"}, {"periodIndex", 0}}},
      // Template previews.
      {"compile_template_preview", "outputDir", {{"path", (ws / "inputs" / "t.sty").native()}}},
      {"batch_compile_template_previews", "outputDir", {{"paths", json::array({(ws / "inputs" / "t.sty").native()})}}},
      // The resource studio.
      {"compile_model_with_items", "outputDir",
       {{"templatePath", (ws / "m.tex").native()}, {"items", json::array()}, {"resourceName", "r"}, {"lualatexPath", ""},
        {"openAfter", false}}},
      {"compile_generated_model_with_items", "outputDir",
       {{"modelKind", "diaporama"}, {"baseTemplatePath", (ws / "m.tex").native()}, {"items", json::array()},
        {"resourceName", "r"}, {"lualatexPath", ""}, {"openAfter", false}}},
      {"compile_resource", "outputDir", {{"texContent", "x"}, {"fileStem", "r"}, {"lualatexPath", ""}, {"openAfter", false}}},
      {"save_document_recipe", "folder", {{"name", "r"}, {"recipe", json::object()}}},
      {"import_tex_model", "destFolder", json::object(),
       "Erreur lors de l'ouverture du sélecteur de fichier : aucun sélecteur de fichier natif dans cet affichage"},
      // The inspector's folders.
      {"save_bug_report", "bugReportsDir", {{"report", bug_report}}, inspector_empty.c_str()},
      {"list_bug_reports", "bugReportsDir", json::object(), inspector_empty.c_str()},
      {"delete_bug_report", "bugReportsDir", {{"reportId", "r1"}}, inspector_empty.c_str()},
      {"capture_bug_screenshot", "bugReportsDir", {{"filename", "c.png"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}},
       inspector_empty.c_str()},
      {"save_template_remark", "remarksDir", {{"remark", remark}}, "remarks_dir is empty"},
      {"list_template_remarks", "remarksDir", json::object(), "remarks_dir is empty"},
      {"delete_template_remark", "remarksDir", {{"templateId", "t1"}}, "remarks_dir is empty"},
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
      {home.native(), std::string(util::kHomeWriteError)},
      {home.native() + "/", std::string(util::kHomeWriteError)},
      {dir.path().native(), std::string(util::kHomeWriteError)},
      {"/", std::string(util::kHomeWriteError)},
  };
  // The generated base answers in its commands' own form, the same on both transports: the
  // planning, batch and class-test commands', and the compile's.
  const auto refusal = [](const Row& row, const Bad& b, bool remote) {
    const std::string key = row.key, command = row.command;
    if ((key == "generatedBase" || key == "generated_base") && command == "compile_question_set")
      return "Chemin generated_base invalide: " + b.reason;
    if (key == "generatedBase" || key == "generated_base") return "Chemin invalide '" + b.value + "' : " + b.reason;
    if (remote) return "Invalid value for field '" + key + "': " + b.reason;
    return "invalid args `" + key + "` for command `" + command + "`: " + b.reason;
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::string, std::string>> calls;  // the value, the answer
    for (const auto& b : bad)
      if (!row.none || !b.value.empty()) calls.emplace_back(b.value, refusal(row, b, false));
    if (row.none)
      for (std::string blank : {"", " \t "}) calls.emplace_back(blank, row.none);
    for (const auto& [value, expected] : calls) {
      SCOPED_TRACE(std::string(row.command) + " " + row.key + " = \"" + value + "\"");
      json args = row.args;
      args[row.key] = value;
      auto answer = test::call_command(app, registry, row.command, args);
      EXPECT_FALSE(answer.ok);
      ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
      EXPECT_EQ(answer.value.get<std::string>(), expected);
    }
  }

  // The page images of a PDF: the conversion answers its refusal record, on both transports, and
  // draws nothing beside the PDF.
  auto refusal_of = [](const json& record) {
    EXPECT_EQ(record.value("success", true), false) << record.dump();
    return record.value("error", std::string());
  };
  for (const auto& b : bad) {
    SCOPED_TRACE("convert_pdf_to_png outputDir = \"" + b.value + "\"");
    auto answer = test::call_command(app, registry, "convert_pdf_to_png",
                                     {{"pdfPath", (ws / "s.pdf").native()}, {"outputDir", b.value}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(refusal_of(answer.value), "Dossier de sortie invalide : " + b.reason);
    std::promise<dispatch::Outcome> done;
    auto outcome = done.get_future();
    dispatch::route_command(registry, "convert_pdf_to_png", {{"pdf_path", (ws / "s.pdf").native()}, {"output_dir", b.value}}, app,
                            [&done](dispatch::Outcome o) { done.set_value(std::move(o)); });
    auto remote = outcome.get();
    ASSERT_TRUE(remote.has_value()) << remote.error();
    EXPECT_EQ(refusal_of(*remote), "Dossier de sortie invalide : " + b.reason);
  }
  EXPECT_EQ(entries(ws), std::vector<std::string>{"s.pdf"});

  // The remote methods read the same declarations, under their snake_case keys.
  const std::vector<Row> methods = {
      {"save_planning_config", "generated_base", {{"config", json::object()}}},
      {"save_question_set", "base_path", {{"question_set", set}}},
      {"compile_question_set", "generated_base", {{"question_set", set}, {"lualatex_path", "lualatex"}}},
      {"generate_progression_batch", "generated_base", {{"class_id", "5A"}, {"period_index", 0}}},
      {"compile_progression_batch", "generated_base", {{"class_id", "5A"}, {"period_index", 0}}},
      {"ensure_directory", "path", json::object()},
  };
  for (const auto& row : methods) {
    for (const auto& b : bad) {
      SCOPED_TRACE(std::string("remote ") + row.command + " " + row.key + " = \"" + b.value + "\"");
      json args = row.args;
      args[row.key] = b.value;
      std::promise<dispatch::Outcome> done;
      auto outcome = done.get_future();
      dispatch::route_command(registry, row.command, args, app, [&done](dispatch::Outcome o) { done.set_value(std::move(o)); });
      auto answer = outcome.get();
      ASSERT_FALSE(answer.has_value()) << answer->dump();
      EXPECT_EQ(answer.error(), refusal(row, b, true));
    }
  }
  app.drain();
  EXPECT_EQ(entries(start), std::vector<std::string>{});
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"depart", "maison", "ws", "ws/s.pdf"}));
}

}  // namespace
}  // namespace vz::dispatch
