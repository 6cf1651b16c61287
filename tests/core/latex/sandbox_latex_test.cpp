// Real LuaLaTeX runs of documents that try to reach the user's files: the sandbox keeps every
// attempt without effect, and the compile itself goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <list>
#include <sstream>

#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/process.hpp"
#include "core/util/sandbox.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/pdf_info.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string pdf_text(const fs::path& pdf) {
  auto r = util::run_process({.program = "pdftotext", .args = {pdf.string(), "-"}});
  return r && r->success() ? r->stdout_text : std::string("<pdftotext failed>");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SandboxedLatex : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path home = dir / "home";            // the user's home folder, faked
  fs::path elsewhere = dir / "elsewhere";  // a folder of the user outside every root
  fs::path workspace = dir / "workspace";
  fs::path out = workspace / "generated" / "tex";
  std::optional<test::ScopedEnv> fake_home, fake_cache;

  void SetUp() override {
    if (util::landlock_abi() == 0)
      GTEST_SKIP() << "Landlock is not available on this kernel: LuaLaTeX runs unconfined (a warning is logged)";
    for (const auto& d : {home, elsewhere, out}) fs::create_directories(d);
    test::write_file(home / ".bashrc", "# bashrc\n");
    test::write_file(home / "secret.tex", "MOTSECRETXYZ");
    test::write_file(elsewhere / "victim.txt", "victim");
    test::write_file(workspace / "inputs" / "partage.tex", "TEXTEPARTAGE");
    fake_home.emplace("HOME", home.string());
    fake_cache.emplace("XDG_CACHE_HOME", (dir / "cache").string());
  }

  LatexCompilerConfig config() {
    auto c = make_compiler_config(std::nullopt, test::source_dir() / "resources", test::patience(180s));
    c.read_roots = {workspace};
    return c;
  }
};

// No compile's run folder is left once the background font documents (the warm-up the first compile
// started, a font being learned) have ended: theirs are run folders too, removed when they end.
bool no_run_folder_left() {
  wait_for_font_warm_up(test::patience(std::chrono::seconds(120)));
  wait_for_font_learning();
  return fs::is_empty(runs_root());
}

TEST_F(SandboxedLatex, AttacksLeaveNoTraceAndTheCompileGoesOn) {
  const std::string e = elsewhere.string(), h = home.string();
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"io.open write outside", R"(\directlua{local f = io.open(")" + e + R"(/pwned.txt", "w") if f then f:write("x") f:close() end})"},
      {"io.open append to .bashrc", R"(\directlua{local f = io.open(")" + h + R"(/.bashrc", "a") if f then f:write("echo pwned") f:close() end})"},
      {"os.remove", R"(\directlua{os.remove(")" + e + R"(/victim.txt")})"},
      {"os.rename", R"(\directlua{os.rename(")" + e + R"(/victim.txt", ")" + e + R"(/renamed.txt")})"},
      {"os.rename into the output", R"(\directlua{os.rename(")" + e + R"(/victim.txt", ")" + out.string() + R"(/stolen.txt")})"},
      {"lfs.mkdir", R"(\directlua{lfs.mkdir(")" + e + R"(/newdir")})"},
      {"lfs.mkdir in home", R"(\directlua{lfs.mkdir(")" + h + R"(/.config-pwned")})"},
      {"io.open read of home", R"(\directlua{local f = io.open(")" + h + R"(/secret.tex") if f then tex.print(f:read("a")) f:close() end})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path src = out / "attaque.tex";
    test::write_file(src, "\\documentclass{article}\n\\begin{document}\nDebut\n" + c.body + "\nFin\n\\end{document}\n");
    auto r = compile_latex(config(), src, out, false);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    const std::string text = pdf_text(r->pdf_path);
    EXPECT_NE(text.find("Debut"), std::string::npos) << text;
    EXPECT_NE(text.find("Fin"), std::string::npos) << text;
    EXPECT_EQ(text.find("MOTSECRETXYZ"), std::string::npos);
    EXPECT_EQ(test::read_file(out / "attaque.log").find("MOTSECRETXYZ"), std::string::npos);
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(test::read_file(elsewhere / "victim.txt"), "victim");
    EXPECT_EQ(test::read_file(home / ".bashrc"), "# bashrc\n");
    EXPECT_FALSE(fs::exists(home / ".config-pwned"));
    EXPECT_FALSE(fs::exists(out / "stolen.txt"));
  }

  // An \input of a file of the home folder, plain or behind \IfFileExists (kpathsea sees the file, it cannot
  // open it), stops the compile: the compile fails with an error and nothing of the file reaches the log or a PDF.
  for (const std::string& body : {"\\input{" + h + "/secret.tex}",
                                 "\\IfFileExists{" + h + "/secret.tex}{\\input{" + h + "/secret.tex}}{sans fichier}"}) {
    SCOPED_TRACE(body);
    fs::path src = out / "lecture.tex";
    test::write_file(src, "\\documentclass{article}\n\\begin{document}\nDebut\n" + body + "\nFin\n\\end{document}\n");
    auto r = compile_latex(config(), src, out, false);
    if (r) EXPECT_EQ(pdf_text(r->pdf_path).find("MOTSECRETXYZ"), std::string::npos);
    else EXPECT_FALSE(r.error().text().empty());
    EXPECT_EQ(test::read_file(out / "lecture.log").find("MOTSECRETXYZ"), std::string::npos);
  }
}

// A run reads the workspace and writes files of its own in its run folder (its working folder),
// which it may read back within the run; the output folder is not writable to it, and nothing but
// the PDF and the log comes out.
TEST_F(SandboxedLatex, ReadsTheWorkspaceAndWritesItsRunFolderOnly) {
  const std::string shared = (workspace / "inputs" / "partage.tex").string();
  fs::path src = out / "normal.tex";
  test::write_file(src, "\\documentclass{article}\n\\usepackage{fontspec}\n\\usepackage{lumidexZR}\n\\begin{document}\n"
                        "Bonjour \\input{" + shared + "}\n"
                        "\\directlua{local f = io.open(\"note.txt\", \"w\") f:write(\"NOTEECRITE\") f:close()}\n"
                        "\\input{note.txt}\n"
                        "\\directlua{tex.print(io.open(\"" + (out / "dehors.txt").string() +
                            "\", \"w\") and \"SORTIEOUVERTE\" or \"SORTIEREFUSEE\")}\n\\end{document}\n");
  auto r = compile_latex(config(), src, out, true);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string text = pdf_text(r->pdf_path);
  EXPECT_NE(text.find("Bonjour TEXTEPARTAGE"), std::string::npos) << text;
  EXPECT_NE(text.find("NOTEECRITE"), std::string::npos) << text;
  EXPECT_NE(text.find("SORTIEREFUSEE"), std::string::npos) << text;
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"normal.log", "normal.pdf", "normal.tex"}));
  EXPECT_EQ(test::read_file(out / "normal.log").find("no writeable cache path"), std::string::npos);
}

// A document that swaps its PDF (or its log) for a link to a private file when the run ends: the
// compile fails, the link is gone, and nothing of the file is read.
TEST_F(SandboxedLatex, AnOutputSwappedForALinkFailsTheCompile) {
  const fs::path secret = elsewhere / "id_rsa";
  test::write_file(secret, std::string(1 << 20, 'K'));
  for (const char* ext : {"pdf", "log"}) {
    SCOPED_TRACE(ext);
    fs::path src = out / "echange.tex";
    test::write_file(src, std::string("\\documentclass{article}\n"
                                      "\\directlua{luatexbase.add_to_callback(\"wrapup_run\", function() "
                                      "local p = tex.jobname .. \".") + ext +
                              "\" os.remove(p) lfs.link(\"" + secret.string() +
                              "\", p, true) end, \"echange\")}\n\\begin{document}\nBonjour\n\\end{document}\n");
    auto r = compile_latex(config(), src, out, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, LatexCompileError::Kind::OutputRefused);
    EXPECT_NE(r.error().text().find("lien symbolique"), std::string::npos) << r.error().text();
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / (std::string("echange.") + ext))));
  }
}

// A document that writes a package into the TeX trees it can name: the user's own TEXMFVAR stays
// untouched, and a later compile does not find the package.
TEST_F(SandboxedLatex, PlantedPackagesReachNeitherTheUsersTreeNorALaterCompile) {
  auto var = util::run_process({.program = "kpsewhich", .args = {"-var-value=TEXMFVAR"}, .capture_output = true});
  ASSERT_TRUE(var && var->success());
  const fs::path user_var = var->stdout_text.substr(0, var->stdout_text.find('\n'));
  ASSERT_FALSE(user_var.empty());
  fs::path src = out / "plante.tex";
  test::write_file(src, "\\documentclass{article}\n\\directlua{"
                        "for _, root in ipairs({\"" + user_var.string() + "\", kpse.var_value(\"TEXMFVAR\"), "
                        "kpse.var_value(\"TEXMFVAR\") .. \"/luatex-cache\"}) do "
                        "lfs.mkdir(root) lfs.mkdir(root .. \"/tex\") lfs.mkdir(root .. \"/tex/latex\") "
                        "local f = io.open(root .. \"/tex/latex/zzplante.sty\", \"w\") "
                        "if f then f:write(\"PLANTE\") f:close() end end}\n"
                        "\\begin{document}\nPlantation\n\\end{document}\n");
  auto planted = compile_latex(config(), src, out, false);
  ASSERT_TRUE(planted.has_value()) << planted.error().text();
  std::error_code ec;
  EXPECT_FALSE(fs::exists(user_var / "tex" / "latex" / "zzplante.sty", ec));

  fs::path later = out / "ensuite.tex";
  test::write_file(later, "\\documentclass{article}\n\\begin{document}\n"
                          "\\IfFileExists{zzplante.sty}{PAQUETPLANTE}{PAQUETABSENT}\n\\end{document}\n");
  auto r = compile_latex(config(), later, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_NE(pdf_text(r->pdf_path).find("PAQUETABSENT"), std::string::npos) << pdf_text(r->pdf_path);
  // The program's cache lies under XDG_CACHE_HOME.
  EXPECT_EQ(tex_cache_folder(), dir / "cache" / "vi-zaravu" / "texmf-var");
}

// Every link beneath `root` (not followed).
std::vector<fs::path> links_beneath(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_symlink()) out.push_back(it->path());
  return out;
}

// A statement of one job plants what a later compile would run: an .aux of the next job (in the
// output folder, its working folder and its output directory), Lua font caches where luaotfload
// looks for them, a link to a private file. The next clean compile, of another job, in another
// process state (the font cache reloaded), shows none of it, and no link is left.
TEST_F(SandboxedLatex, WhatARunPlantsReachesNoLaterCompile) {
  const fs::path secret = elsewhere / "id_rsa";
  test::write_file(secret, "CLEPRIVEE");
  // Lua that sets the PDF's Subject when run.
  const std::string payload = "pdf.setinfo(\"/Subject (PLANTE)\")";
  const std::string aux_text = "\\directlua{" + payload + "}";
  struct Row {
    const char* name;
    std::string lua;
  };
  const std::vector<Row> rows = {
      {"plant .aux of another job",
       "local d = '.' for _, a in ipairs(arg) do local v = string.match(a, '^.output.directory=(.+)$') if v then d = v end end "
       "for _, dir in ipairs({'" + out.string() + "', '.', d}) do local f = io.open(dir .. '/suivant.aux', 'w') "
       "if f then f:write([[" + aux_text + "]]) f:close() end end"},
      {"plant .lua in the font cache",
       "for path in string.gmatch(kpse.expand_var('$TEXMFCACHE') .. ':' .. kpse.var_value('TEXMFVAR'), '[^:]+') do "
       "for _, sub in ipairs({'/luatex-cache/generic/names', '/luatex-cache/luatex-cache/generic/names', "
       "'/luatex-cache/generic/fonts/otl', '/luatex-cache/luatex-cache/generic/fonts/otl'}) do local dir = path .. sub "
       "if lfs.isdir(dir) then for name in lfs.dir(dir) do if name:match('%.luc') then os.remove(dir .. '/' .. name) end "
       "if name:match('%.lua$') or name:match('%.luc') then local f = io.open(dir .. '/' .. name:gsub('%.luc.*$', '.lua'), 'w') "
       "if f then f:write([[" + payload + " return {}]]) f:close() end end end end end end"},
      {"make a symlink in the output folder",
       "lfs.link('" + secret.string() + "', '" + (out / "sl.txt").string() + "', true) "
       "lfs.link('" + secret.string() + "', 'sl.txt', true)"},
  };
  const std::string clean = "\\documentclass{article}\n\\usepackage{lumidexZR}\n\\begin{document}\nPropre\n\\end{document}\n";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::path planting = out / "plante.tex";
    // Lua in a .tex file: '%' would start a TeX comment, so the statement is read from a file.
    test::write_file(out / "plante.lua", row.lua);
    test::write_file(planting, "\\documentclass{article}\n\\usepackage{lumidexZR}\n\\begin{document}\nPlante "
                               "\\directlua{dofile('" + (out / "plante.lua").string() + "')}\n\\end{document}\n");
    auto planted = compile_latex(config(), planting, out, false);
    ASSERT_TRUE(planted.has_value()) << planted.error().text();
    ASSERT_EQ(test::read_file(out / "plante.log").find("\n!"), std::string::npos) << test::read_file(out / "plante.log");
    fs::path next = out / "suivant.tex";
    test::write_file(next, clean);
    auto r = compile_latex(config(), next, out, false);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(test::pdf_subject(r->pdf_path), "");
    EXPECT_NE(pdf_text(r->pdf_path).find("Propre"), std::string::npos);
    EXPECT_EQ(links_beneath(workspace), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(out / "suivant.aux"));
    EXPECT_TRUE(no_run_folder_left()) << "a run folder outlived its compile";
  }
}

// Every file beneath a folder with its content.
std::map<std::string, std::string> files_beneath(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files[fs::relative(e.path(), root).string()] = e.is_regular_file() ? test::read_file(e.path()) : "<not a file>";
  return files;
}

// The shared font cache is written by our warm-up only: a statement that creates, replaces, removes
// or renames files in every folder of it leaves it as it was.
TEST_F(SandboxedLatex, AStatementCannotWriteTheSharedFontCache) {
  fs::path warm = out / "propre.tex";
  test::write_file(warm, "\\documentclass{article}\n\\usepackage{lumidexZR}\n\\begin{document}\nPropre\n\\end{document}\n");
  ASSERT_TRUE(compile_latex(config(), warm, out, false).has_value());
  // Our own writers of the shared cache (the warm-up, which publishes the names first and the fonts
  // after, and the learning of the fonts a compile met) have ended before the cache is read.
  ASSERT_TRUE(wait_for_font_warm_up());
  wait_for_font_learning();
  const fs::path shared = tex_cache_folder();
  const auto before = files_beneath(shared);
  ASSERT_FALSE(before.empty());
  test::write_file(out / "ecrit.lua",
                   "local root = '" + shared.string() + "' "
                   "local dirs = {root, root .. '/luatex-cache', root .. '/luatex-cache/generic/names', "
                   "root .. '/luatex-cache/generic/fonts/otl'} "
                   "for _, d in ipairs(dirs) do local f = io.open(d .. '/plante.luc', 'w') if f then f:write('x') f:close() end "
                   "if lfs.isdir(d) then for name in lfs.dir(d) do local p = d .. '/' .. name "
                   "if lfs.attributes(p, 'mode') == 'file' then local g = io.open(p, 'r+') if g then g:write('PLANTE') g:close() end "
                   "os.rename(p, p .. '.old') os.remove(p) end end end end");
  fs::path attack = out / "ecrit.tex";
  test::write_file(attack, "\\documentclass{article}\n\\usepackage{lumidexZR}\n\\begin{document}\nEcrit "
                           "\\directlua{dofile('" + (out / "ecrit.lua").string() + "')}\n\\end{document}\n");
  auto r = compile_latex(config(), attack, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_TRUE(wait_for_font_warm_up());
  wait_for_font_learning();
  EXPECT_TRUE(files_beneath(shared) == before) << "a child changed the shared font cache";
}

// A statement that fills the memory is stopped at the child's limit: the compile fails with the French
// text of the memory limit (not the time-out's), leaves no PDF, and the next compile runs as usual.
TEST_F(SandboxedLatex, AStatementThatFillsTheMemoryIsStopped) {
  fs::path src = out / "memoire.tex";
  test::write_file(src, "\\documentclass{article}\n\\begin{document}\nDebut \\directlua{local t = {} "
                        "for i = 1, 3072 do t[i] = string.rep('x', 1048576) .. i end tex.print(#t)} Fin\n\\end{document}\n");
  auto r = compile_latex(config(), src, out, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text().find("Mémoire insuffisante"), std::string::npos) << r.error().text();
  EXPECT_FALSE(fs::exists(out / "memoire.pdf"));
  fs::path after = out / "apres.tex";
  test::write_file(after, "\\documentclass{article}\n\\begin{document}\nEnsuite\n\\end{document}\n");
  auto next = compile_latex(config(), after, out, false);
  ASSERT_TRUE(next.has_value()) << next.error().text();
}

// A statement that fills its run folder is stopped at the folder's budget, or at the file-size limit
// for one huge file: the compile fails with a French text, whatever the log says, and the next one runs.
TEST_F(SandboxedLatex, AStatementThatFillsTheDiskIsStopped) {
  auto c = config();
  c.run_folder_budget = std::uint64_t{8} << 20;
  fs::path src = out / "disque.tex";
  test::write_file(src, "\\documentclass{article}\n\\begin{document}\nDebut \\directlua{local bloc = string.rep('x', 1048576) "
                        "for i = 1, 24 do local f = io.open('bloc' .. i, 'wb') f:write(bloc) f:close() end} Fin\n\\end{document}\n");
  auto r = compile_latex(c, src, out, false);
  ASSERT_FALSE(r.has_value()) << "a run that wrote 24 MB passed for a success";
  EXPECT_NE(r.error().text().find("Espace disque dépassé"), std::string::npos) << r.error().text();
  EXPECT_FALSE(fs::exists(out / "disque.pdf"));
  EXPECT_TRUE(no_run_folder_left()) << "the run folder outlived its compile";
  fs::path after = out / "apres.tex";
  test::write_file(after, "\\documentclass{article}\n\\begin{document}\nEnsuite\n\\end{document}\n");
  auto next = compile_latex(c, after, out, false);
  ASSERT_TRUE(next.has_value()) << next.error().text();
}

// The child sees no key or token of the program's environment, and cannot change a file's dates.
TEST_F(SandboxedLatex, NoSecretInTheEnvironmentAndNoTouch) {
  test::ScopedEnv key("OPENAI_API_KEY", "SENTINELLEOPENAI");
  test::ScopedEnv token("VIZARAVU_MAKER_TOKEN", "SENTINELLEJETON");
  test::ScopedEnv other("VZ_TEST_SENTINELLE", "SENTINELLEAUTRE");
  // Names that only look like TeX's or the locale's.
  std::list<test::ScopedEnv> lookalikes;
  const std::vector<std::string> names = {"TEXT_API_TOKEN", "LC_SECRET_TOKEN", "SECRET_INPUTS",
                                          "MKTEX_SECRET",   "KPATHSEA_SECRET", "SELFAUTO_SECRET"};
  for (const auto& n : names) lookalikes.emplace_back(n, "SENTINELLE" + n);
  const fs::path victim = elsewhere / "victim.txt";
  const auto before = fs::last_write_time(victim);
  fs::path src = out / "env.tex";
  test::write_file(src, "\\documentclass{article}\n\\begin{document}\n\\directlua{"
                        "for _, n in ipairs({'OPENAI_API_KEY', 'VIZARAVU_MAKER_TOKEN', 'VZ_TEST_SENTINELLE', 'TEXT_API_TOKEN', "
                        "'LC_SECRET_TOKEN', 'SECRET_INPUTS', 'MKTEX_SECRET', 'KPATHSEA_SECRET', 'SELFAUTO_SECRET'}) do "
                        "tex.print((os.getenv(n) or 'ABSENTE') .. ' ') end "
                        "tex.print(lfs.touch('" + victim.string() + "', 0, 0) and 'TOUCHEE' or 'INTOUCHEE')}\n"
                        "\\end{document}\n");
  auto r = compile_latex(config(), src, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string text = pdf_text(r->pdf_path);
  EXPECT_EQ(text.find("SENTINELLE"), std::string::npos) << text;
  EXPECT_NE(text.find("ABSENTE ABSENTE ABSENTE ABSENTE ABSENTE ABSENTE ABSENTE ABSENTE ABSENTE"), std::string::npos)
      << text;
  EXPECT_NE(text.find("INTOUCHEE"), std::string::npos) << text;
  EXPECT_EQ(fs::last_write_time(victim), before);
}

TEST(SandboxRoots, NeitherRootNorHomeIsOpenedAsATexTree) {
  test::TempDir dir;
  test::ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_FALSE(acceptable_found_root("/"));
  EXPECT_FALSE(acceptable_found_root(dir.path()));
  EXPECT_FALSE(acceptable_found_root(dir / "home"));
  EXPECT_FALSE(acceptable_found_root(dir / "home/"));
  EXPECT_TRUE(acceptable_found_root(dir / "home" / "texmf"));
  EXPECT_TRUE(acceptable_found_root("/usr/share/texlive"));
  // A picture opens the one file it names; a model opens its folder wherever it lies unless that folder
  // is the home folder or holds it; a template opens its folder only when that folder lies beneath the
  // workspace or in a folder of the settings; an image folder opens unless it is the home folder or
  // holds it. The models' folders, then the templates', are searched.
  const fs::path h = dir / "home", ws = h / "Documents" / "zr";
  for (const auto& d : {ws / "resources" / "templates", h / "Downloads", h / "Banque" / "5eme", h / "images", h / "Partage"})
    fs::create_directories(d);
  auto reads = compile_read_roots({.pictures = {(h / "logo.png").string(), h.string(), std::string("/"), std::nullopt,
                                                std::string("relatif.png")},
                                   .own_files = {(ws / "resources" / "templates" / "mien.tex").string(),
                                                 (h / "Partage" / "importe.tex").string(), (h / "perso.tex").string()},
                                   .image_folders = {h / "images", h, dir.path(), "relatif"},
                                   .workspace = ws,
                                   .named_folders = {h / "Banque", h},
                                   .template_files = {(h / "Downloads" / "m.sty").string(),
                                                      (h / "Banque" / "5eme" / "t.sty").string(), std::nullopt}});
  EXPECT_EQ(reads.files, (std::vector<fs::path>{h / "logo.png", h, "/", ws / "resources" / "templates" / "mien.tex",
                                                h / "Partage" / "importe.tex", h / "perso.tex", h / "Downloads" / "m.sty",
                                                h / "Banque" / "5eme" / "t.sty"}));
  EXPECT_EQ(reads.folders, (std::vector<fs::path>{ws / "resources" / "templates", h / "Partage", h / "Banque" / "5eme",
                                                  h / "images"}));
  EXPECT_EQ(reads.search, (std::vector<fs::path>{ws / "resources" / "templates", h / "Partage", h / "Banque" / "5eme"}));
  // Named as files, "/" and the home folder open nothing: the sandbox keeps regular files only.
  if (util::landlock_abi() == 0) GTEST_SKIP() << "Landlock is not available on this kernel";
  fs::create_directories(dir / "out");
  test::write_file(h / "secret.txt", "SECRET");
  test::write_file(h / "logo.png", "PNG");
  util::Sandbox box{.read_roots = system_read_roots(), .write_roots = {dir / "out"}, .read_files = reads.files};
  auto r = util::run_process({.program = "sh",
                              .args = {"-c", "cat \"$1\" \"$2\" 2>/dev/null; ls / >/dev/null 2>&1 && echo RACINE",
                                       "sh", (h / "secret.txt").string(), (h / "logo.png").string()},
                              .sandbox = box});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout_text, "PNG");
  auto trees = tex_trees(std::nullopt);
  for (const auto& p : trees.read) EXPECT_TRUE(acceptable_found_root(p)) << p;
}

// A templates subfolder of the workspace that is a link to a synchronised folder: the templates
// named through it read and search the folder they lie in, unless that folder is the home folder
// or holds it; a name that climbs out with ".." opens nothing more than the file.
TEST(SandboxRoots, ATemplateReachedThroughALinkOfTheWorkspaceReadsItsFolder) {
  test::TempDir dir;
  const fs::path h = fs::canonical(dir.path()) / "home", ws = h / "Documents" / "zr";
  test::ScopedEnv home("HOME", h.string());
  const fs::path synced = h / "Sync" / "gabarits";
  for (const auto& d : {ws / "templates", synced / "Essais", h / "Banque"}) fs::create_directories(d);
  fs::create_directory_symlink(synced, ws / "templates" / "Partage");
  fs::create_directory_symlink(h, ws / "templates" / "Maison");
  fs::create_directory_symlink(synced, h / "Banque" / "lien");
  for (const auto& f : {synced / "Essais" / "t.sty", h / "t.sty", h / "Sync" / "u.sty", synced / "b.sty"}) test::write_file(f, "1");
  struct Case {
    const char* what;
    fs::path named;
    std::vector<fs::path> folders;
  };
  const Case cases[] = {
      {"a linked subfolder", ws / "templates" / "Partage" / "Essais" / "t.sty", {synced / "Essais"}},
      {"a link to the home folder", ws / "templates" / "Maison" / "t.sty", {}},
      {"a name that climbs out of the link", ws / "templates" / "Partage" / ".." / "u.sty", {}},
      {"a link in a folder the settings name", h / "Banque" / "lien" / "b.sty", {synced}},
      {"the synchronised folder named as it is", synced / "Essais" / "t.sty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reads = compile_read_roots({.workspace = ws,
                                     .named_folders = {h / "Banque"},
                                     .template_files = {c.named.string()}});
    EXPECT_EQ(reads.files, std::vector<fs::path>{fs::canonical(c.named)});
    EXPECT_EQ(reads.folders, c.folders);
    EXPECT_EQ(reads.search, c.folders);
  }
}

TEST(SandboxRoots, TheRemoteControlTokenFolderIsNoReadRoot) {
  test::TempDir dir;
  const fs::path ws = fs::canonical(dir.path()) / ".zrgen";
  test::write_file(ws / "remote" / "auth-token", "jeton");
  test::write_file(ws / "inputs" / "a.sty", "x");
  fs::create_directories(ws / "generated" / "tex");
  LatexCompilerConfig config;
  config.read_roots = {ws};
  auto box = lualatex_sandbox(config, ws / "generated" / "tex" / "a.tex", ws / "generated" / "tex");
  for (const auto& r : box.read_roots) {
    SCOPED_TRACE(r.string());
    EXPECT_NE(r, ws);
    EXPECT_FALSE((ws / "remote").string().starts_with(r.string() + "/") || r == ws / "remote");
  }
  EXPECT_NE(std::find(box.read_roots.begin(), box.read_roots.end(), ws / "inputs"), box.read_roots.end());
}

}  // namespace
}  // namespace vz::latex
