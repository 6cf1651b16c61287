// A statement can run Lua at the end of LuaLaTeX's run (the `wrapup_run` callback): it removes
// <job>.pdf from the output folder and leaves a symbolic link to one of the user's private files in
// its place. Every compile entry point must then fail, and no file under the workspace may hold a
// copy of the private file.
#include <functional>

#include "tests/app/commands/compile_outputs/harness.hpp"
#include "tests/support/pdf_info.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kSecret = "CLEPRIVEEZR-";

// The statement: Lua that swaps the finished PDF for a link to `target`. No '%', '#' or '~', so that
// it passes through every document builder unchanged.
std::string swapping_statement(const fs::path& target) {
  return "\\directlua{luatexbase.add_to_callback(\"wrapup_run\", function() local d = \".\" "
         "for _, a in ipairs(arg) do local v = string.match(a, \"^.output.directory=(.+)$\") if v then d = v end end "
         "local p = d .. \"/\" .. tex.jobname .. \".pdf\" os.remove(p) lfs.link(\"" +
         target.string() + "\", p, true) end, \"vz-swap\")}Calculer $1+1$.";
}

// Every regular file under `root` (links are not followed) that holds the secret.
std::vector<fs::path> files_holding_secret(const fs::path& root) {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    if (vz::test::read_file(it->path()).find(kSecret) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

class CompileOutputs : public vz::test::CompileEntryPoints {
 protected:
  fs::path secret;

  void SetUp() override {
    CompileEntryPoints::SetUp();
    // The private file, larger than any PDF of the run so that its size passes for the announced one.
    secret = fs::canonical(dir.path()) / "prive" / "id_rsa";
    std::string key;
    while (key.size() < (2u << 20)) key += std::string(kSecret) + "\n";
    vz::test::write_file(secret, key);
  }
  // A template of the bank whose statement is the swapping one.
  fs::path swapping_template(const std::string& name) {
    return write_template("Attaque", name, swapping_statement(secret), "$2$");
  }
};

TEST_F(CompileOutputs, EveryEntryPointRefusesALinkedPdfAndCopiesNothing) {
  const std::string statement = swapping_statement(secret);
  const json question = {{"theme", "Attaque"}, {"enonce", statement}, {"reponse", "$2$"}, {"details", ""}, {"prompt", ""}};
  const json item = {{"num", 1}, {"theme", "Attaque"}, {"enonce", statement}, {"reponse", "$2$"}, {"details", ""},
                     {"sourceTemplate", ""}};
  // Whether the entry point reported a success.
  using Row = std::pair<const char*, std::function<bool()>>;
  auto succeeded = [](const vz::dispatch::Answer& a) {
    return a.ok && a.value.is_object() && a.value.value("success", false) == true;
  };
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
         return a.ok && a.value.value("success", 0) != 0;
       }},
      {"period batch", [&] {
         swapping_template("periode");
         auto complete = run_period_batch("5eme/Attaque/periode.sty");
         return complete && complete->value("compiled", 0) > 0;
       }},
      {"evaluation sheet", [&] { return succeeded(compile_evaluation("attaque", statement, "$2$")); }},
      {"studio document", [&] {
         return succeeded(invoke("compile_generated_model_with_items",
                                 {{"modelKind", "questionnaire"},
                                  {"baseTemplatePath", (vz::test::source_dir() / "resources" / "templates" / "modele_ZR.tex").native()},
                                  {"items", {item}}, {"resourceName", "Attaque"},
                                  {"outputDir", (ws / "generated" / "studio").native()}, {"lualatexPath", ""},
                                  {"openAfter", false}, {"timerSeconds", 5}}));
       }},
      {"raw resource", [&] {
         return succeeded(invoke("compile_resource",
                                 {{"texContent", "\\documentclass{article}\\begin{document}" + statement + "\\end{document}"},
                                  {"outputDir", (ws / "generated" / "brut").native()}, {"fileStem", "brut"},
                                  {"lualatexPath", ""}, {"openAfter", false}}));
       }},
  };
  for (const auto& [name, run] : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(run());
    EXPECT_EQ(files_holding_secret(ws), std::vector<fs::path>{});
  }
}

// A statement of the 15/03 series plants what the 22/03 series of the same class and month would
// run: its .aux (in every folder the run can name), Lua font caches, links to a private file. The
// clean 22/03 series then compiles as if nothing had been planted, and no link stays.
TEST_F(CompileOutputs, ASeriesPlantsNothingForTheNextOne) {
  const fs::path lua = ws / "inputs" / "plante.lua";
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
  ASSERT_TRUE(planted.ok && planted.value.value("success", false)) << planted.value.dump();
  auto clean = series("22_03_2025", "Calculer $2+2$.");
  ASSERT_TRUE(clean.ok && clean.value.value("success", false)) << clean.value.dump();
  std::vector<fs::path> pdfs, links;
  for (auto it = fs::recursive_directory_iterator(ws); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) links.push_back(it->path());
    else if (it->path().extension() == ".pdf" && it->path().filename().native().find("22_03_2025") != std::string::npos)
      pdfs.push_back(it->path());
  }
  ASSERT_FALSE(pdfs.empty());
  for (const auto& pdf : pdfs) EXPECT_EQ(vz::test::pdf_subject(pdf), "") << pdf;
  EXPECT_EQ(links, std::vector<fs::path>{});
  for (auto it = fs::recursive_directory_iterator(ws); it != fs::recursive_directory_iterator(); ++it)
    EXPECT_NE(it->path().filename(), "marqueur") << it->path();
}

}  // namespace
