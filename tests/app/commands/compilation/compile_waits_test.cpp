// The page waits for every compile command at least as long as its back end may run it: each
// command is called once over a stand-in LuaLaTeX, the passes its driver starts are read from the
// driver's own log, and the page's generated tables must give at least that many passes' ceilings.
#include <gtest/gtest.h>

#include <charconv>
#include <mutex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/generate/page_tables.hpp"
#include "core/latex/compiler.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "tests/support/command_call.hpp"
#include "tests/support/support.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The driver's lines "Compilation passe p/N" while one lives: the most passes a compile started.
class PassLines {
 public:
  // Hooks a second sink into the driver's shared logger. The old level is saved before it is
  // lowered, so that the destructor can put it back.
  PassLines() : logger_(vz::util::logger(vz::log_target::kLatexCompiler)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
    sink_->set_level(spdlog::level::debug);
    level_ = logger_->level();
    logger_->sinks().push_back(sink_);
    // The logger filters by its own level before any sink is reached, so setting the sink to debug
    // would not be enough.
    logger_->set_level(spdlog::level::debug);
  }
  // The logger outlives this object, so the sink must be taken out again; left in place, it would
  // write into a stream that no longer exists.
  ~PassLines() {
    logger_->set_level(level_);
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // Flushes first, so that text still held back from an earlier command is dropped too and does
  // not turn up in the next one's count.
  void clear() {
    sink_->flush();
    text_.str({});
  }
  int most_passes() {
    sink_->flush();
    const std::string text = text_.str();
    int most = 0;
    const std::string lead = "Compilation passe ";
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
      const std::size_t slash = text.find('/', at);
      if (slash == std::string::npos) break;
      int n = 0;
      // from_chars leaves n at 0 when no digit follows the slash, so an odd line cannot raise the
      // maximum.
      std::from_chars(text.data() + slash + 1, text.data() + text.size(), n);
      most = std::max(most, n);
    }
    return most;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  // Declared before sink_, which keeps a reference to it: members are destroyed in reverse order,
  // so the stream outlives this object's hold on the sink.
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum level_ = spdlog::level::info;
};

class CompileWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    ws = fs::canonical(dir.path()) / "zr";
    fs::create_directories(ws / "config");
    // A stand-in that answers its version and fails each pass at once.
    lualatex = dir / "bin" / "lualatex";
    vz::test::write_file(lualatex, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'This is LuaHBTeX (stand-in)'; exit 0; }\nexit 1\n");
    fs::permissions(lualatex, fs::perms::owner_all);
    // A template preview without a program of its own takes the settings' one.
    vz::test::write_file(ws / "config" / "settings-latex.json", json{{"zr_lualatex_path", lualatex.native()}}.dump());
    vz::shared::set_active_root(ws);
    vz::modules::register_all(registry);
    app = std::make_unique<vz::base::AppHandle>(vz::base::AppHandle::Options{resources, 2});
  }
  // The application is drained and destroyed first. The active root lives outside the fixture and
  // is reset last, so the next test does not inherit a deleted folder.
  void TearDown() override {
    app->drain();
    app.reset();
    vz::shared::reset_active_root_for_tests();
  }

  vz::test::TempDir dir;
  fs::path ws, lualatex;
  fs::path resources = vz::test::source_dir() / "resources";
  vz::dispatch::Registry registry;
  std::unique_ptr<vz::base::AppHandle> app;
};

TEST_F(CompileWaits, ThePageWaitsAtLeastAsLongAsTheBackEndMayRun) {
  // A template with a two-pass environment, a model, a stored class test.
  const fs::path sty = ws / "templates" / "5eme" / "Essais" / "essai.sty";
  // The tikzpicture here matches the twoPassEnvironments of the preview requests below, which is
  // what makes this template a two-pass one.
  vz::test::write_file(sty, "1\n%%\n\\def\\a{2<=x<=2 int}\n%%\n%court\n\\begin{tikzpicture}\\draw (0,0)--(1,1);\\end{tikzpicture}"
                            "\n%%\n%help\nAide.\n%%\n%qcm\n%%\nRéponse $\\a$.\n%%\ntheme = \"Essais\"\n%%\n<p>Essai</p>\n%%\n");
  const fs::path model = ws / "resources" / "templates" / "modele.tex";
  vz::test::write_file(model, "\\documentclass{article}\n\\begin{document}\n%question1 %reponse1\n\\end{document}\n");
  vz::models::EvaluationDto ev;
  ev.id = "eval 5A";
  ev.classe = "5A";
  ev.level = "5eme";
  ev.dateCreated = "15_09_2025";
  ev.questionCount = 1;
  vz::models::EvalQuestionDto q;
  q.date = "08_09_2025";
  q.enonce = "Calculer $1+1$.";
  q.reponse = "2";
  ev.questions.push_back(q);
  const fs::path generated = ws / "generated";
  // The file is stored under "eval_5a", the evalId the command is given below, and not under the
  // id "eval 5A" inside the record.
  ASSERT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(generated, "5eme", "eval_5a"), ev));

  const json items = json::array({{{"num", 1}, {"theme", "T"}, {"enonce", "Calculer."}, {"reponse", "2"}, {"details", ""},
                                   {"sourceTemplate", ""}}});
  // Arguments shared by the two model commands; each lambda below copies them and adds its own
  // model keys.
  const json studio = {{"items", items}, {"resourceName", "fiche"}, {"outputDir", (ws / "atelier").native()},
                       {"lualatexPath", lualatex.native()}, {"openAfter", false}};
  struct Case {
    const char* command;
    json args;
  };
  const std::vector<Case> cases = {
      {"compile_question_set",
       {{"questionSet", {{"classe", "5A"}, {"date", "15_03_2025"},
                         {"questions", json::array({{{"theme", "T"}, {"enonce", "E"}, {"reponse", "R"}, {"details", ""}, {"prompt", ""}}})}}},
        {"generatedBase", generated.native()}, {"lualatexPath", lualatex.native()}, {"openAfter", false},
        {"overrideFilename", "serie"}, {"compressPdf", false}}},
      {"compile_template_preview",
       {{"path", sty.native()}, {"outputDir", (ws / "apercus").native()}, {"twoPassEnvironments", json::array({"tikzpicture"})}}},
      {"batch_compile_template_previews",
       {{"paths", json::array({sty.native()})}, {"outputDir", (ws / "apercus").native()},
        {"lualatexPath", lualatex.native()}, {"twoPassEnvironments", json::array({"tikzpicture"})}}},
      {"compile_evaluation_pdf",
       {{"generatedBase", generated.native()}, {"evalId", "eval_5a"}, {"level", "5eme"}, {"classe", "5A"}, {"lualatexPath", lualatex.native()}}},
      {"compile_model_with_items", [&] {
         json a = studio;
         a["templatePath"] = model.native();
         return a;
       }()},
      {"compile_generated_model_with_items", [&] {
         json a = studio;
         a["modelKind"] = "partage";
         a["baseTemplatePath"] = (resources / "templates" / "modele_ZR.tex").native();
         return a;
       }()},
      {"compile_resource",
       {{"texContent", "\\documentclass{article}\\begin{document}x\\end{document}"}, {"outputDir", (ws / "ressource").native()},
        {"fileStem", "r"}, {"lualatexPath", lualatex.native()}, {"openAfter", false}}},
  };

  // The same tables the page is generated from, so the test compares with the waits the page
  // really gets.
  const json ops = vz::generate::page_tables(registry)["calls"]["operations"];
  const std::uint64_t pass_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(vz::latex::kDefaultCompileTimeout).count();
  PassLines passes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Without this, the passes of the command before would count for this one.
    passes.clear();
    auto answer = vz::test::call_command(*app, registry, c.command, c.args);
    // The command must answer normally although each pass fails, since the failed compile is
    // described inside the answer.
    EXPECT_TRUE(answer.ok) << json(answer.value).dump();
    const int ran = passes.most_passes();
    // With 0 passes the comparison at the end would hold for nearly any wait and prove nothing.
    ASSERT_GE(ran, 1) << "no LuaLaTeX pass started: " << json(answer.value).dump();
    ASSERT_TRUE(ops.contains(c.command));
    const json& facts = ops[c.command];
    // The page's wait for one document (a batch of previews: for each of its paths).
    const std::uint64_t wait = facts.contains("timeoutPerPathMs") ? facts["timeoutPerPathMs"].get<std::uint64_t>()
                                                                  : facts["timeoutMs"].get<std::uint64_t>();
    // Where the wait is given per path, the fixed part alone must already cover one path.
    EXPECT_GE(facts["timeoutMs"].get<std::uint64_t>(), wait);
    // Strictly greater: for two passes the wait must exceed twice the ceiling of one, which leaves
    // the back end time for its work around the passes.
    EXPECT_GT(wait, static_cast<std::uint64_t>(ran) * pass_ms) << ran << " pass(es) of " << pass_ms << " ms at most";
  }
}

}  // namespace
