#pragma once
// A workspace and the whole command table, to drive every compile entry point of the program as the
// page does: a series, a template preview (single or batch), a period batch, an evaluation sheet,
// a workshop document.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/models/evaluation_store.hpp"
#include "tests/support/command_call.hpp"
#include "tests/support/support.hpp"

namespace vz::test {

class CompileEntryPoints : public ::testing::Test {
 protected:
  using json = nlohmann::json;
  using path = std::filesystem::path;

  static dispatch::Registry& registry() {
    static dispatch::Registry r;
    static std::once_flag once;
    std::call_once(once, [] { modules::register_all(r); });
    return r;
  }
  TempDir dir;
  path ws;
  std::unique_ptr<base::AppHandle> app;

  void SetUp() override {
    registry();
    ws = std::filesystem::canonical(dir.path()) / "ws";
    for (const char* d : {"inputs", "config", "generated"}) std::filesystem::create_directories(ws / d);
    ASSERT_TRUE(shared::set_zrgen_root(ws.native()).has_value());
    app = std::make_unique<base::AppHandle>(base::AppHandle::Options{source_dir() / "resources", 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
    latex::wait_for_deferred_compressions();  // Ghostscript ends before the folder goes
  }

  dispatch::Answer invoke(const std::string& name, json args) { return call_command(*app, registry(), name, std::move(args)); }

  path generated() const { return ws / "generated"; }
  static path shipped_model(const std::string& file) { return source_dir() / "resources" / "templates" / file; }

  // A template of the bank (inputs/5eme/<folder>/<name>.sty) with one statement, answer and help.
  path write_template(const std::string& folder, const std::string& name, const std::string& statement,
                      const std::string& answer) {
    const path t = ws / "inputs" / "5eme" / folder / (name + ".sty");
    write_file(t, "1\n    %%\n    \\def\\n{1<=x<9 int}\n    %%\n    %court\n    " + statement +
                      "\n    %%\n    %help\n    Aide.\n    %%\n    %qcm\n\n    %%\n    " + answer + "\n    %%\n    " + folder);
    return t;
  }

  // Plans class 5A (level 5eme) with one period of one session drawing `template_id` (relative to
  // inputs), generates it, compiles it and answers the "batch-complete" payload.
  std::optional<json> run_period_batch(const std::string& template_id) {
    write_file(generated() / "planning.json", R"({
  "version": 2,
  "classes": {"5A": {"label": "5eme A", "level": "5eme", "schedule": [{"day": "lun", "slot": 1}],
                     "progression_id": "p5", "validity": {"start": "01_09_2025", "end": "03_07_2026"}}},
  "reuse_rules": [],
  "progressions": {"p5": {"id": "p5", "class_id": "5A", "zone": "A", "school_year": "2025-2026",
    "periods": [{"label": "Periode 1", "start": "01_09_2025", "end": "05_09_2025", "enabled": true, "target_sessions": 1,
                 "template_ids": [")" + template_id + R"("]}]}}
})");
    auto gen = invoke("generate_progression_batch", {{"generatedBase", generated().native()}, {"classId", "5A"},
                                                     {"periodIndex", 0}, {"templatesFolder", (ws / "inputs").native()}});
    EXPECT_TRUE(gen.ok) << gen.value.dump();
    std::mutex m;
    std::condition_variable cv;
    std::optional<json> complete;
    int sink = app->listen("", [&](const std::string& event, const json& payload) {
      if (event != "batch-complete") return;
      std::lock_guard lock(m);
      complete = payload;
      cv.notify_all();
    });
    auto started = invoke("compile_progression_batch", {{"generatedBase", generated().native()}, {"classId", "5A"},
                                                        {"periodIndex", 0}, {"lualatexPath", ""}, {"force", true}});
    EXPECT_TRUE(started.ok) << started.value.dump();
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(5), [&] { return complete.has_value(); }));
    lock.unlock();
    app->unlisten(sink);
    return complete;
  }

  // Writes the evaluation "eval_<name>" of class 5A with one question and compiles its sheet.
  dispatch::Answer compile_evaluation(const std::string& name, const std::string& statement, const std::string& answer) {
    models::EvaluationDto ev;
    ev.id = "eval_" + name;
    ev.classe = "5A";
    ev.level = "5eme";
    ev.dateCreated = "15_09_2025";
    ev.dateMin = "01_09_2025";
    ev.dateMax = "14_09_2025";
    ev.questionCount = 1;
    models::EvalQuestionDto q;
    q.date = "08_09_2025";
    q.theme = name;
    q.enonce = statement;
    q.reponse = answer;
    ev.questions.push_back(q);
    ev.status = "draft";
    EXPECT_TRUE(models::write_evaluation(models::evaluation_file_path(generated(), "5eme", ev.id), ev));
    return invoke("compile_evaluation_pdf", {{"generatedBase", generated().native()}, {"evalId", ev.id}, {"level", "5eme"}});
  }
};

}  // namespace vz::test
