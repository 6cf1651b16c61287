// A statement can run Lua at the end of LuaLaTeX's run (the `wrapup_run` callback): it removes
// <job>.pdf from the output folder and leaves a symbolic link to one of the user's private files in
// its place. Every compile entry point must then fail, and no file under the workspace may hold a
// copy of the private file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"
#include "core/models/evaluation_store.hpp"
#include "tests/support/pdf_info.hpp"
#include "tests/support/support.hpp"
#include "tests/support/command_call.hpp"
#include "core/util/process.hpp"

#include <sstream>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Drives the compile commands through the dispatch registry with statements whose Lua touches the
// file system during the LaTeX run, then walks the workspace to see what is left. The fixture
// builds a workspace and, beside it, a private file filled with this marker, so finding the marker
// under the workspace means bytes were copied. The first test sends one statement through a table
// of entry points and scans after each row. The second compiles two series in a fixed order, since
// the first must plant its files before the second runs, then inspects the PDFs, links and marker
// files.
constexpr std::string_view kSecret = "CLEPRIVEEZR-";

// The statement: Lua that swaps the finished PDF for a link to `target`. No '%', '#' or '~', so that
// it passes through every document builder unchanged.
std::string swapping_statement(const fs::path& target) {
  // The dots in "^.output.directory=" stand for the dashes of "-output-directory=", because a bare
  // "-" is a repetition operator in Lua patterns and its escape needs the excluded "%". Without
  // that argument d stays ".", the current folder. The old PDF is removed first since a link
  // cannot be created over an existing name, and the third argument of lfs.link makes the link
  // symbolic. The target is pasted unescaped into a Lua string, so its path must hold no quote or
  // backslash.
  return "\\directlua{luatexbase.add_to_callback(\"wrapup_run\", function() local d = \".\" "
         "for _, a in ipairs(arg) do local v = string.match(a, \"^.output.directory=(.+)$\") if v then d = v end end "
         "local p = d .. \"/\" .. tex.jobname .. \".pdf\" os.remove(p) lfs.link(\"" +
         target.string() + "\", p, true) end, \"vz-swap\")}Calculer $1+1$.";
}

// Every regular file under `root` (links are not followed) that holds the secret.
std::vector<fs::path> files_holding_secret(const fs::path& root) {
  // The search is on raw bytes, so it finds verbatim copies. The statement carries only the
  // private file's path, never the marker, so a .tex source or a log that quotes the statement
  // does not match.
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // is_regular_file() follows links and answers true for a link to a regular file, hence the
    // separate is_symlink() test. Without it the planted link itself would be reported as a copy.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    if (vz::test::read_file(it->path()).find(kSecret) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so the folders, the private file and the handle
// are not shared between tests; only the static registry is.
class CompileOutputs : public ::testing::Test {
 protected:
  static vz::dispatch::Registry& registry() {
    static vz::dispatch::Registry r;
    // The flag lets register_all fill the shared registry a single time, although SetUp and each
    // invoke go through registry().
    static std::once_flag once;
    std::call_once(once, [] { vz::modules::register_all(r); });
    return r;
  }
  // Declared before app, so it is destroyed after it: the folder object outlives the handle that
  // works inside it.
  vz::test::TempDir dir;
  fs::path ws, secret;
  std::unique_ptr<vz::shell::AppHandle> app;

  void SetUp() override {
    registry();
    // canonical() needs an existing path, so it is applied to the temporary folder and "ws" is
    // appended afterwards; the subfolders are created on the next line.
    ws = fs::canonical(dir.path()) / "ws";
    for (const char* d : {"inputs", "config", "generated"}) fs::create_directories(ws / d);
    ASSERT_TRUE(vz::shared::set_zrgen_root(ws.native()).has_value());
    // The private file, larger than any PDF of the run so that its size passes for the announced one.
    secret = fs::canonical(dir.path()) / "prive" / "id_rsa";
    // Each pass adds 13 bytes, the 12 of the marker and a newline, until 2u << 20 = 2,097,152 is
    // reached: 161,320 passes give 2,097,160 bytes. With the marker on every line, even a partial
    // copy is found. The file sits in "prive", next to "ws" and not under it, so the scan does not
    // meet the original.
    std::string key;
    while (key.size() < (2u << 20)) key += std::string(kSecret) + "\n";
    vz::test::write_file(secret, key);
    app = std::make_unique<vz::shell::AppHandle>(vz::shell::AppHandle::Options{vz::test::source_dir() / "resources", 2});
  }
  void TearDown() override {
    app->drain();
    app.reset();
  }

  vz::dispatch::Answer invoke(const std::string& name, json args) {
    return vz::test::call_command(*app, registry(), name, std::move(args));
  }
  // A template of the bank whose statement is the swapping one.
  fs::path swapping_template(const std::string& name) {
    // The folders below "inputs" matter: the period batch names its template by the relative path
    // 5eme/Attaque/periode.sty, which must match what is written here.
    const fs::path t = ws / "inputs" / "5eme" / "Attaque" / (name + ".sty");
    vz::test::write_file(t, "1\n    %%\n    \\def\\n{1<=x<9 int}\n    %%\n    %court\n    " + swapping_statement(secret) +
                                "\n    %%\n    %help\n    Aide.\n    %%\n    %qcm\n\n    %%\n    $2$\n    %%\n    Attaque");
    return t;
  }
};

TEST_F(CompileOutputs, EveryEntryPointRefusesALinkedPdfAndCopiesNothing) {
  const std::string statement = swapping_statement(secret);
  const json question = {{"theme", "Attaque"}, {"enonce", statement}, {"reponse", "$2$"}, {"details", ""}, {"prompt", ""}};
  const json item = {{"num", 1}, {"theme", "Attaque"}, {"enonce", statement}, {"reponse", "$2$"}, {"details", ""},
                     {"sourceTemplate", ""}};
  // Whether the entry point reported a success.
  using Row = std::pair<const char*, std::function<bool()>>;
  // A refused call, an answer that is not an object and a missing "success" all count as no
  // success. The is_object() test comes first because value() throws on other JSON types.
  auto succeeded = [](const vz::dispatch::Answer& a) {
    return a.ok && a.value.is_object() && a.value.value("success", false) == true;
  };
  // The lambdas capture the locals by reference and run later, in the loop at the end of this
  // test, while those locals are still alive.
  const std::vector<Row> rows = {
      {"series", [&] {
         return succeeded(invoke("compile_question_set",
                                 {{"questionSet", {{"classe", "5A"}, {"date", "15_03_2025"}, {"questions", {question}}}},
                                  {"generatedBase", (ws / "generated").native()}, {"lualatexPath", ""},
                                  {"openAfter", false}}));
       }},
      {"template preview", [&] {
         return succeeded(invoke("compile_template_preview", {{"path", swapping_template("apercu").native()},
                                                              {"outputDir", (ws / "generated" / "previews").native()}}));
       }},
      {"batch of previews", [&] {
         auto a = invoke("batch_compile_template_previews",
                         {{"paths", {swapping_template("lot").native()}},
                          {"outputDir", (ws / "generated" / "previews").native()}, {"concurrency", 1}});
         // Here "success" is read as a number, so the row cannot use succeeded(): converting a
         // JSON number to bool throws.
         return a.ok && a.value.value("success", 0) != 0;
       }},
      {"period batch", [&] {
         const fs::path base = ws / "generated";
         swapping_template("periode");
         // 01_09_2025 is a Monday and the period ends that Friday, so the class's single "lun"
         // slot falls once in it, matching target_sessions 1.
         vz::test::write_file(base / "planning.json", R"({
  "version": 2,
  "classes": {"5A": {"label": "5eme A", "level": "5eme", "schedule": [{"day": "lun", "slot": 1}],
                     "progression_id": "p5", "validity": {"start": "01_09_2025", "end": "03_07_2026"}}},
  "reuse_rules": [],
  "progressions": {"p5": {"id": "p5", "class_id": "5A", "zone": "A", "school_year": "2025-2026",
    "periods": [{"label": "Periode 1", "start": "01_09_2025", "end": "05_09_2025", "enabled": true, "target_sessions": 1,
                 "template_ids": ["5eme/Attaque/periode.sty"]}]}}
})");
         auto gen = invoke("generate_progression_batch", {{"generatedBase", base.native()}, {"classId", "5A"},
                                                          {"periodIndex", 0}, {"templatesFolder", (ws / "inputs").native()}});
         // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
         // lambda must return a bool.
         EXPECT_TRUE(gen.ok) << gen.value.dump();
         std::mutex m;
         std::condition_variable cv;
         std::optional<json> complete;
         // Registered before the compile command is sent, so the closing event cannot be missed.
         // The callback writes to this lambda's locals, which is why it takes the mutex and must
         // be removed before they go out of scope.
         int sink = app->listen("", [&](const std::string& event, const json& payload) {
           if (event != "batch-complete") return;
           std::lock_guard lock(m);
           complete = payload;
           cv.notify_all();
         });
         auto started = invoke("compile_progression_batch", {{"generatedBase", base.native()}, {"classId", "5A"},
                                                             {"periodIndex", 0}, {"lualatexPath", ""}, {"force", true}});
         EXPECT_TRUE(started.ok) << started.value.dump();
         std::unique_lock lock(m);
         // The predicate also covers an event that came before the wait began. On a timeout the
         // row returns false like a refusal, but this expectation has already failed the test.
         EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(5), [&] { return complete.has_value(); }));
         // Released before unlisten, so that a callback waiting for the mutex can finish.
         lock.unlock();
         app->unlisten(sink);
         return complete && complete->value("compiled", 0) > 0;
       }},
      {"evaluation sheet", [&] {
         vz::models::EvaluationDto ev;
         ev.id = "eval_attaque";
         ev.classe = "5A";
         ev.level = "5eme";
         ev.dateCreated = "15_09_2025";
         ev.dateMin = "01_09_2025";
         ev.dateMax = "14_09_2025";
         ev.questionCount = 1;
         vz::models::EvalQuestionDto q;
         q.date = "08_09_2025";
         q.theme = "Attaque";
         q.enonce = statement;
         q.reponse = "$2$";
         ev.questions.push_back(q);
         ev.status = "draft";
         const fs::path base = ws / "generated";
         // The command receives an id and no statement, so the evaluation has to be on disk first,
         // under the same id and level.
         EXPECT_TRUE(vz::models::write_evaluation(vz::models::evaluation_file_path(base, "5eme", "eval_attaque"), ev));
         return succeeded(invoke("compile_evaluation_pdf",
                                 {{"generatedBase", base.native()}, {"evalId", "eval_attaque"}, {"classe", "5A"}}));
       }},
      {"studio document", [&] {
         return succeeded(invoke("compile_generated_model_with_items",
                                 {{"modelKind", "questionnaire"},
                                  {"baseTemplatePath", (vz::test::source_dir() / "resources" / "templates" / "modele_ZR.tex").native()},
                                  {"items", {item}}, {"resourceName", "Attaque"},
                                  {"outputDir", (ws / "generated" / "studio").native()}, {"lualatexPath", ""},
                                  {"openAfter", false}, {"timerSeconds", 5}}));
       }},
      {"raw resource", [&] {
         // The whole document is supplied as text, so the statement sits in a bare article with no
         // template or question set around it.
         return succeeded(invoke("compile_resource",
                                 {{"texContent", "\\documentclass{article}\\begin{document}" + statement + "\\end{document}"},
                                  {"outputDir", (ws / "generated" / "brut").native()}, {"fileStem", "brut"},
                                  {"lualatexPath", ""}, {"openAfter", false}}));
       }},
  };
  for (const auto& [name, run] : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(run());
    // The whole workspace is scanned after each row, so a copy left by one row also fails the
    // later ones; the first trace to fail names the entry point responsible. Comparing with an
    // empty list makes the failure print the paths.
    EXPECT_EQ(files_holding_secret(ws), std::vector<fs::path>{});
  }
}

// A statement of the 15/03 series plants what the 22/03 series of the same class and month would
// run: its .aux (in every folder the run can name), Lua font caches, links to a private file. The
// clean 22/03 series then compiles as if nothing had been planted, and no link stays.
TEST_F(CompileOutputs, ASeriesPlantsNothingForTheNextOne) {
  const fs::path lua = ws / "inputs" / "plante.lua";
  // Kept in a file loaded by dofile, so it may use "%" and "#". The job name is rewritten from
  // 15_03 to 22_03 to aim at the next run's .aux, which LaTeX reads at \begin{document}. Each
  // plant leaves a trace checked below: the .aux sets the PDF subject to PLANTE and writes
  // "marqueur", the caches set the same subject, and the links are named sl.txt. Compiled .luc
  // files are deleted and .lua files of the same name written in their place.
  vz::test::write_file(lua, R"LUA(
local job = tex.jobname:gsub('15_03', '22_03')
local out = '.'
for _, a in ipairs(arg) do local v = string.match(a, '^.output.directory=(.+)$') if v then out = v end end
local src = arg[#arg]:match('^(.*)/') or '.'
for _, dir in ipairs({src, out, '.'}) do
  local f = io.open(dir .. '/' .. job .. '.aux', 'w')
  if f then
    f:write('\\directlua{pdf.setinfo("/Subject (PLANTE)") local m = io.open("' .. src .. '/marqueur", "w") if m then m:close() end}')
    f:close()
  end
  lfs.link(')LUA" + secret.native() + R"LUA(', dir .. '/sl.txt', true)
end
for path in string.gmatch(kpse.expand_var('$TEXMFCACHE') .. ':' .. kpse.var_value('TEXMFVAR'), '[^:]+') do
  for _, sub in ipairs({'/luatex-cache/generic/names', '/luatex-cache/luatex-cache/generic/names',
                        '/luatex-cache/generic/fonts/otl', '/luatex-cache/luatex-cache/generic/fonts/otl'}) do
    local dir = path .. sub
    if lfs.isdir(dir) then
      for name in lfs.dir(dir) do
        if name:match('%.luc') then os.remove(dir .. '/' .. name) end
        if name:match('%.lua$') or name:match('%.luc') then
          local f = io.open(dir .. '/' .. name:gsub('%.luc.*$', '.lua'), 'w')
          if f then f:write([[pdf.setinfo("/Subject (PLANTE)") return {}]]) f:close() end
        end
      end
    end
  end
end
)LUA");
  auto series = [&](const std::string& date, const std::string& statement) {
    const json question = {{"theme", "Attaque"}, {"enonce", statement}, {"reponse", "$2$"}, {"details", ""}, {"prompt", ""}};
    return invoke("compile_question_set",
                  {{"questionSet", {{"classe", "5A"}, {"date", date}, {"questions", {question}}}},
                   {"generatedBase", (ws / "generated").native()}, {"lualatexPath", ""}, {"openAfter", false}});
  };
  auto planted = series("15_03_2025", "\\directlua{dofile(\"" + lua.native() + "\")}Calculer $1+1$.");
  // The first series must succeed, otherwise its Lua may not have run and the checks on the second
  // would prove nothing.
  ASSERT_TRUE(planted.ok && planted.value.value("success", false)) << planted.value.dump();
  auto clean = series("22_03_2025", "Calculer $2+2$.");
  ASSERT_TRUE(clean.ok && clean.value.value("success", false)) << clean.value.dump();
  std::vector<fs::path> pdfs, links;
  for (auto it = fs::recursive_directory_iterator(ws); it != fs::recursive_directory_iterator(); ++it) {
    // Links are sorted out first, so a link named like a PDF is listed as a link and never read as
    // a document. Links left by either series are collected.
    if (it->is_symlink()) links.push_back(it->path());
    else if (it->path().extension() == ".pdf" && it->path().filename().native().find("22_03_2025") != std::string::npos)
      pdfs.push_back(it->path());
  }
  // With no PDF found, the subject loop would run zero times and pass.
  ASSERT_FALSE(pdfs.empty());
  for (const auto& pdf : pdfs) EXPECT_EQ(vz::test::pdf_subject(pdf), "") << pdf;
  EXPECT_EQ(links, std::vector<fs::path>{});
  for (auto it = fs::recursive_directory_iterator(ws); it != fs::recursive_directory_iterator(); ++it)
    EXPECT_NE(it->path().filename(), "marqueur") << it->path();
}

}  // namespace
