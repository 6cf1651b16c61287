// Real LuaLaTeX runs of documents that try to reach the user's files: the sandbox keeps every
// attempt without effect, and the compile itself goes on.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/latex/compiler.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/process.hpp"
#include "core/util/sandbox.hpp"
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
    auto c = make_compiler_config(std::nullopt, test::source_dir() / "resources", 180s);
    c.read_roots = {workspace};
    return c;
  }
};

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

TEST_F(SandboxedLatex, ReadsTheWorkspaceAndWritesItsOutput) {
  const std::string shared = (workspace / "inputs" / "partage.tex").string();
  fs::path src = out / "normal.tex";
  test::write_file(src, "\\documentclass{article}\n\\usepackage{fontspec}\n\\usepackage{lumidexZR}\n\\begin{document}\n"
                        "Bonjour \\input{" + shared + "}\n"
                        "\\directlua{local f = io.open(\"" + (out / "note.txt").string() +
                            "\", \"w\") f:write(\"ecrit\") f:close()}\n\\end{document}\n");
  auto r = compile_latex(config(), src, out, true);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string text = pdf_text(r->pdf_path);
  EXPECT_NE(text.find("Bonjour TEXTEPARTAGE"), std::string::npos) << text;
  EXPECT_EQ(test::read_file(out / "note.txt"), "ecrit");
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
                                      "local p = \"") + out.string() + "/echange." + ext +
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

TEST(SandboxRoots, NeitherRootNorHomeIsOpenedAsATexTree) {
  test::TempDir dir;
  test::ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_FALSE(acceptable_found_root("/"));
  EXPECT_FALSE(acceptable_found_root(dir.path()));
  EXPECT_FALSE(acceptable_found_root(dir / "home"));
  EXPECT_FALSE(acceptable_found_root(dir / "home/"));
  EXPECT_TRUE(acceptable_found_root(dir / "home" / "texmf"));
  EXPECT_TRUE(acceptable_found_root("/usr/share/texlive"));
  // An image file directly in the home folder opens that file only, not the home folder.
  auto roots = image_read_roots({(dir / "home" / "logo.png").string(), (dir / "images" / "a.png").string(),
                                 std::nullopt, std::string("relatif.png")});
  EXPECT_EQ(roots, (std::vector<fs::path>{dir / "home" / "logo.png", dir / "images"}));
  auto trees = tex_trees(std::nullopt);
  for (const auto& p : trees.read) EXPECT_TRUE(acceptable_found_root(p)) << p;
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
