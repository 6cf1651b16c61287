// A whole period compiled with real LuaLaTeX and Ghostscript: twelve sessions generated from the
// template bank, one of them broken, one with an undefined macro, then a cancelled run.
#include <filesystem>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/util/process.hpp"
#include "tests/app/commands/planning/batch/harness.hpp"
#include "tests/support/support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One class with three weekly slots and one four-week period: twelve sessions.
constexpr const char* kPlanning = R"({
  "version": 2,
  "classes": {"5A": {"label": "5eme A", "level": "5eme",
                     "schedule": [{"day": "lun", "slot": 1}, {"day": "mar", "slot": 2}, {"day": "jeu", "slot": 3}],
                     "progression_id": "p5", "validity": {"start": "01_09_2025", "end": "03_07_2026"}}},
  "reuse_rules": [],
  "progressions": {"p5": {"id": "p5", "class_id": "5A", "zone": "A", "school_year": "2025-2026",
    "periods": [{"label": "Periode 1", "start": "01_09_2025", "end": "26_09_2025", "enabled": true, "target_sessions": 12,
                 "template_ids": ["6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty",
                                  "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"]}]}}
})";

std::string pdf_text(const fs::path& pdf) {
  auto r = vz::util::run_process({.program = "pdftotext", .args = {pdf.native(), "-"}, .capture_output = true});
  EXPECT_TRUE(r && r->success()) << pdf;
  return r ? r->stdout_text : std::string();
}

class BatchLatex : public ::testing::Test {
 protected:
  void SetUp() override {
    vz::test::write_file(base() / "planning.json", kPlanning);
    listener_ = app_.listen("", log_.sink());
  }
  void TearDown() override {
    log_.wait_idle(std::chrono::seconds(600));
    vz::latex::wait_for_deferred_compressions();  // Ghostscript ends before the folders go
    app_.unlisten(listener_);
    vz::planning_batch::batch_cancel_requested().store(false);
  }
  fs::path base() const { return tmp_.path() / "base"; }
  json invoke(const std::string& name, json args) {
    auto [ok, v] = vz::test::invoke_batch_command(app_, name, std::move(args));
    EXPECT_TRUE(ok) << name << ": " << v.dump();
    return v;
  }
  json compile_args(bool force) const {
    return {{"generatedBase", base().string()}, {"classId", "5A"}, {"periodIndex", 0}, {"lualatexPath", ""},
            {"force", force}};
  }

  vz::test::TempDir tmp_;
  vz::base::AppHandle app_{vz::base::AppHandle::Options{vz::test::source_dir() / "resources", 2}};
  vz::test::EventLog log_;
  int listener_ = 0;
};

TEST_F(BatchLatex, TwelveSessionsCompiledWhileABrokenOneFailsAlone) {
  auto gen = json::parse(invoke("generate_progression_batch",
                                {{"generatedBase", base().string()}, {"classId", "5A"}, {"periodIndex", 0},
                                 {"templatesFolder", (vz::test::fixtures_dir() / "templates").string()}})
                             .get<std::string>());
  ASSERT_EQ(gen["sessionsCreated"], 12) << gen;
  // One session whose statement stops LuaLaTeX.
  const fs::path month = base() / "5eme" / "database" / "database_2025_09.json";
  auto db = json::parse(vz::test::read_file(month));
  ASSERT_TRUE(db.contains("ZR_11_09_2025_5A"));
  db["ZR_11_09_2025_5A"]["questions"]["question1"]["enonce"] = "\\input{fichier-absent-zr}";
  // One whose PDF completes although LaTeX met an error: compiled, and the error is reported.
  ASSERT_TRUE(db.contains("ZR_02_09_2025_5A"));
  db["ZR_02_09_2025_5A"]["questions"]["question1"]["enonce"] = "Calculer \\macroinconnuezr 4 2";
  vz::test::write_file(month, db.dump(2));
  log_.clear();

  ASSERT_EQ(invoke("compile_progression_batch", compile_args(false)), "started");
  ASSERT_TRUE(log_.wait_batch_end(std::chrono::seconds(600)));
  auto progress = log_.named("batch-progress");
  ASSERT_EQ(progress.size(), 12u);
  std::set<int> currents;
  for (auto& p : progress) currents.insert(p["current"].get<int>());
  EXPECT_EQ(currents.size(), 12u);
  EXPECT_EQ(*currents.rbegin(), 12);
  auto complete = log_.named("batch-complete");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0]["compiled"], 11) << complete[0];
  EXPECT_EQ(complete[0]["failed"], 1);
  ASSERT_EQ(complete[0]["failedItems"].size(), 1u);
  EXPECT_EQ(complete[0]["failedItems"][0]["zrId"], "ZR_11_09_2025_5A");
  EXPECT_EQ(complete[0]["failedItems"][0]["date"], "11_09_2025");
  ASSERT_EQ(complete[0]["errors"].size(), 2u) << complete[0];
  std::set<std::string> errors(complete[0]["errors"].begin(), complete[0]["errors"].end());
  EXPECT_TRUE(errors.begin()->starts_with("02_09_2025: ! Undefined control sequence.")) << complete[0];
  EXPECT_TRUE(errors.rbegin()->starts_with("11_09_2025: Erreur compilation: ")) << complete[0];
  ASSERT_EQ(complete[0]["compiledWithErrors"].size(), 1u) << complete[0];
  const json& errored = complete[0]["compiledWithErrors"][0];
  EXPECT_EQ(errored["zrId"], "ZR_02_09_2025_5A");
  EXPECT_EQ(errored["date"], "02_09_2025");
  ASSERT_GE(errored["errors"].size(), 2u);
  // The line names the template to mend, by its name in the bank.
  EXPECT_EQ(errored["errors"][0],
            "! Undefined control sequence. (commande \\macroinconnuezr, question 1, énoncé) — template "
            "6eme/Nombres_entiers/multiplication");
  EXPECT_TRUE(errored["errors"][1].get<std::string>().starts_with("l.")) << errored;
  EXPECT_EQ(log_.named("database-changed"),
            std::vector<json>{json::parse(R"({"class_id":"5A","compiled":11,"source":"compile_progression_batch"})")});

  const fs::path pdfs = base() / "5eme" / "pdf" / "2025" / "09";
  std::size_t count = 0;
  for (auto& e : fs::directory_iterator(pdfs)) count += e.path().extension() == ".pdf";
  EXPECT_EQ(count, 11u);
  EXPECT_FALSE(fs::exists(pdfs / "ZR_11_09_2025_5A.pdf"));
  EXPECT_NE(pdf_text(pdfs / "ZR_02_09_2025_5A.pdf").find("Calculer 4 2"), std::string::npos);
  // The statements as the pupil reads them: every template of the period opens with one of these verbs.
  const std::string text = pdf_text(pdfs / "ZR_01_09_2025_5A.pdf");
  EXPECT_TRUE(text.find("Calculer") != std::string::npos || text.find("Developper") != std::string::npos) << text;
  EXPECT_FALSE(fs::exists(base() / "5eme" / "tex" / "2025" / "09" / "ZR_01_09_2025_5A.pdf"));

  // Everything again, cancelled after the first finished session: no session starts afterwards.
  log_.clear();
  ASSERT_EQ(invoke("compile_progression_batch", compile_args(true)), "started");
  ASSERT_TRUE(log_.wait_for("batch-progress"));
  invoke("cancel_batch_compilation", json::object());
  ASSERT_TRUE(log_.wait_batch_end(std::chrono::seconds(600)));
  auto cancelled = log_.named("batch-complete");
  ASSERT_EQ(cancelled.size(), 1u);
  const auto finished = log_.named("batch-progress").size();
  EXPECT_LT(finished, 12u);
  EXPECT_EQ(cancelled[0]["compiled"].get<std::size_t>() + cancelled[0]["failed"].get<std::size_t>(), finished);
  EXPECT_EQ(log_.names().back(), "database-changed");
}

}  // namespace
