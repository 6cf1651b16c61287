// Real LuaLaTeX and Ghostscript runs of the driver, the compression and our LaTeX packages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/latex/compile_result.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/latex/reading_text.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/pdf_info.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

LatexCompilerConfig config(std::chrono::nanoseconds timeout = test::patience(120s)) {
  return make_compiler_config(std::nullopt, test::source_dir() / "resources", timeout);
}

std::string pages_of(const fs::path& log) {
  auto text = test::read_file(log);
  auto at = text.find("Output written on");
  return at == std::string::npos ? std::string() : text.substr(at, text.find(" bytes", at) - at);
}

class RealLatex : public ::testing::Test {
 protected:
  test::TempDir dir;
  // A deep output folder and a long file name, as a class's dated folder gives them.
  fs::path out = dir / "un-espace-de-travail-assez-long" / "5eme" / "tex" / "2025" / "03";
  void SetUp() override { fs::create_directories(out); }
  fs::path write(const std::string& name, const std::string& text) {
    fs::path p = out / name;
    test::write_file(p, text);
    return p;
  }
};

TEST_F(RealLatex, FilledBaseModelCompilesWithOurPackages) {
  auto src = write("Serie_de_revision_sur_les_fractions_et_puissances_5A.tex",
                   test::read_file(test::fixtures_dir() / "latex" / "base-model-filled.tex"));
  auto r = compile_latex(config(), src, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(fs::exists(r->pdf_path));
  EXPECT_NE(pages_of(out / "Serie_de_revision_sur_les_fractions_et_puissances_5A.log").find("(5 pages"), std::string::npos);

  // Compression keeps the smaller file (or a copy when Ghostscript does not gain anything).
  auto gs = find_ghostscript(std::nullopt);
  ASSERT_TRUE(gs.has_value()) << "Ghostscript is needed by this test";
  fs::path dest = dir / "final.pdf";
  auto compressed = compress_pdf_with_ghostscript(gs, r->pdf_path, dest);
  ASSERT_TRUE(compressed.has_value()) << compressed.error();
  // Its fractions come out of Ghostscript in another reading order, not altered: the file is compressed.
  EXPECT_EQ(*compressed, std::nullopt);
  EXPECT_LT(fs::file_size(dest), fs::file_size(r->pdf_path));
  EXPECT_TRUE(test::read_file(dest).starts_with("%PDF"));
}

// LuaLaTeX's text layer spells \ell as "`" where Ghostscript's has "ℓ", and Ghostscript adds blank
// lines: the compressed PDF reads as the original and is kept. An output that really loses its text
// (Ghostscript told to drop it) is not.
TEST_F(RealLatex, CompressionKeepsTheSameTextAndRefusesALoss) {
  auto src = write("ell.tex", R"(\documentclass{article}
\usepackage{amsmath,amssymb}
\begin{document}
Soit $\ell = 3$ la longueur. Calculer $\frac{1}{2} + x^{2}$ et $\lfloor \ell \rfloor \leqslant \ell^2$.


Deuxième paragraphe, difficile : $\epsilon \simeq 0$.
\end{document}
)");
  auto r = compile_latex(config(), src, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  auto gs = find_ghostscript(std::nullopt);
  ASSERT_TRUE(gs.has_value()) << "Ghostscript is needed by this test";
  const std::string original = test::read_file(r->pdf_path);

  const fs::path dest = dir / "final.pdf";
  auto kept = compress_pdf(gs, r->pdf_path, dest);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_TRUE(kept->compressed);
  EXPECT_EQ(kept->notice, std::nullopt);
  EXPECT_LT(fs::file_size(dest), original.size());
  const auto before = pdf_text_layer(r->pdf_path), after = pdf_text_layer(dest);
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->find("Deuxième paragraphe, difficile"), std::string::npos) << *before;
  EXPECT_NE(after->find("ℓ"), std::string::npos) << *after;
  EXPECT_TRUE(same_reading_text(*before, *after));

  const fs::path dropper = out / "gs-without-text";  // beside the source: the sandbox lets it run
  test::write_file(dropper, "#!/bin/sh\nexec '" + gs->native() + "' -dFILTERTEXT \"$@\"\n");
  fs::permissions(dropper, fs::perms::owner_all);
  auto refused = compress_pdf(dropper, r->pdf_path, dest);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_FALSE(refused->compressed);
  EXPECT_EQ(refused->notice, std::optional<std::string>(kCompressionSkipped));
  EXPECT_EQ(test::read_file(dest), original);
}

// One Ghostscript compresses PDF after PDF, each into a folder and a name with what PostScript and
// Ghostscript read specially; each output reads as its source. A damaged PDF among them is kept as
// it is and the next ones are still compressed.
TEST_F(RealLatex, OneGhostscriptCompressesPdfAfterPdfWhateverTheirNames) {
  auto src = write("ell.tex", R"(\documentclass{article}
\usepackage{amsmath}
\begin{document}
Soit $\ell = 3$. Calculer $\frac{1}{2} + x^{2}$, difficile.
\end{document}
)");
  auto r = compile_latex(config(), src, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  auto gs = find_ghostscript(std::nullopt);
  ASSERT_TRUE(gs.has_value()) << "Ghostscript is needed by this test";
  const std::string original = test::read_file(r->pdf_path);
  const fs::path damaged = out / "damaged.pdf";
  test::write_file(damaged, original.substr(0, original.size() / 3));
  const fs::path classes = dir / "5A (groupe) %d \\ x) run (";
  const fs::path folder = classes / "pdf";
  fs::create_directories(folder);
  struct Case {
    std::string name;
    fs::path source;
    bool compressed;
  } cases[] = {{"séance (1) %s.pdf", r->pdf_path, true},
               {"b) run (c.pdf", r->pdf_path, true},
               {"abîmé.pdf", damaged, false},
               {"fin%%d.pdf", r->pdf_path, true}};
  GhostscriptSession session(*gs);
  const auto before = pdf_text_layer(r->pdf_path);
  ASSERT_TRUE(before.has_value());
  for (const auto& c : cases) {
    auto done = session.compress(c.source, folder / c.name);
    ASSERT_TRUE(done.has_value()) << c.name << ": " << done.error();
    EXPECT_EQ(done->compressed, c.compressed) << c.name;
    if (!c.compressed) {
      EXPECT_EQ(test::read_file(folder / c.name), test::read_file(c.source)) << c.name;
      continue;
    }
    EXPECT_LT(fs::file_size(folder / c.name), original.size()) << c.name;
    const auto after = pdf_text_layer(folder / c.name);
    ASSERT_TRUE(after.has_value()) << c.name;
    EXPECT_TRUE(same_reading_text(*before, *after)) << c.name << ": " << *after;
  }
  EXPECT_LT(session.started(), std::size(cases));
  // Nothing but the final PDFs, nowhere else.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), static_cast<long>(std::size(cases)));
  EXPECT_EQ(std::distance(fs::directory_iterator(classes), fs::directory_iterator()), 1);
}

TEST_F(RealLatex, EveryPackageNameWithItsArguments) {
  // Every name the generated documents use, then a document that defines the same names itself.
  const std::string uses = R"(\documentclass{article}
\usepackage{lumidexZR}\usepackage{lumidex-fonts}
\usepackage{tcolorbox}\usepackage{tikz}\usepackage{multicol}\usepackage{enumitem}\usepackage{xcolor}
\renewcommand{\dbiconpath}{/nonexistent}\renewcommand{\stickerEclair}{x.png}\renewcommand{\imageCalculatrice}{y.png}
\getRandomIconPath
\tcbset{carteZRq/.style={colback=white, colbacktitle=\boitereponsecouleur, height=3cm}}
\begin{document}
\pagecolor{customBackground}\textcolor{\boiteZRdetcouleur}{x}
\begin{multicols}{2}\boiteZRQ{Question 1 :}{Q}\boiteZRA{\begin{itemize}[itemsep=0.2em]
\item[\raisebox{-0.1cm}{\begin{itembox} \textbf{1.} \end{itembox}}] R\end{itemize}}\end{multicols}
\boiteQzeroFA{}
\boiteZRdet{Solution :}{D \begin{multicols}{2} a\par b \end{multicols}}
\begin{MultiColonnes}{2}\tcbitem[carteZRq, title=Question 1 :] a

\tcbitem[colback=white] b\end{MultiColonnes}
\begin{tcbenumerate}\tcbitem un \par\vspace{1cm}\tcbitem deux\end{tcbenumerate}
PGCD: \gcdcalc{12}{18}, \gcdcalc{(4+8)}{-18}. \includegraphics[width=1cm]{\myiconpath}
\directlua{pdf.setpageattributes("/Dur 2")}\hypersetup{pdfpagemode=FullScreen}\fpeval{1+1}
\end{document})";
  auto a = compile_latex(config(), write("uses.tex", uses), out, false);
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_NE(test::read_file(out / "uses.log").find("Output written"), std::string::npos);

  const std::string own = R"(\documentclass{article}
\usepackage{lumidexZR}
\newcommand{\boiteZRQ}[2]{[#1|#2]}\newcommand{\gcdcalc}[2]{G}\newcommand\boitereponsecouleur{red}
\newenvironment{itembox}{(}{)}\newcommand\diapoZRQ[2]{}\newcommand\ZRslide[2]{}\newcommand\boiteZRQfull[2]{}
\begin{document}\boiteZRQ{a}{b} \gcdcalc{1}{2} \begin{itembox}x\end{itembox}\end{document})";
  auto b = compile_latex(config(), write("own.tex", own), out, false);
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_EQ(test::read_file(out / "own.log").find("! "), std::string::npos);
}

TEST_F(RealLatex, ErrorAndShellEscape) {
  auto src = write("erreur.tex", "\\documentclass{article}\n\\begin{document}\nBonjour\n\\commandeinconnue\n"
                                 "\\immediate\\write18{touch " + (dir / "escaped").native() + "}\n\\end{document}\n");
  auto r = compile_latex(config(), src, out, false);
  // The undefined command is an error, but LuaLaTeX still writes a complete PDF: the compile counts.
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_FALSE(fs::exists(dir / "escaped")) << "shell escape must be off";
  auto fatal = write("fatal.tex", "\\documentclass{article}\n\\begin{document}\n\\input{fichier-absent-zr}\n\\end{document}\n");
  auto f = compile_latex(config(), fatal, out, false);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().kind, LatexCompileError::Kind::Compilation);
  EXPECT_NE(f.error().message.find("l.3"), std::string::npos) << f.error().message;
}

// A run that never ends is killed at the time-out: its French text, no PDF, and the next run works.
TEST_F(RealLatex, TimeOutKillsTheRun) {
  auto src = write("boucle.tex", "\\documentclass{article}\n\\begin{document}\n\\def\\x{\\x}\\x\n\\end{document}\n");
  auto r = compile_latex(config(2s), src, out, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Compilation timeout après 2 secondes");
  EXPECT_FALSE(fs::exists(out / "boucle.pdf"));
  auto next = compile_latex(config(), write("ensuite.tex", "\\documentclass{article}\n\\begin{document}\nEnsuite\n\\end{document}\n"),
                            out, false);
  ASSERT_TRUE(next.has_value()) << next.error().text();
  EXPECT_NE(test::pdf_text(next->pdf_path).find("Ensuite"), std::string::npos);
}

// The environment of this process, changed for one test and put back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RealLatex, CompilesUnderALocaleThatIsNotInstalled) {
  // A fresh system or an ssh session may ask for a locale that does not exist: LuaLaTeX would
  // stop at once ("Unable to read environment locale").
  ScopedEnv env{{"LC_ALL", "xx_YY.UTF-8"}, {"LANG", "xx_YY.UTF-8"}, {"LC_NUMERIC", "zz_ZZ.UTF-8"}};
  auto src = write("locale.tex", "\\documentclass{article}\n\\begin{document}\nBonjour\n\\end{document}\n");
  auto r = compile_latex(config(), src, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_NE(test::pdf_text(r->pdf_path).find("Bonjour"), std::string::npos);
}

TEST_F(RealLatex, AStopEndsTheRunningPass) {
  auto src = write("arret.tex", "\\documentclass{article}\n\\begin{document}\n\\def\\x{\\x}\\x\n\\end{document}\n");
  std::atomic<bool> stop{false};
  auto c = config(test::patience(300s));
  c.stop = &stop;
  std::atomic<bool> started{false};
  std::thread stopper([&] {
    // Once LuaLaTeX runs: the stop has a pass to end.
    started = test::eventually([] { return test::has_child_named("lua"); }, 60s, 20ms);
    stop = true;
  });
  auto r = compile_latex(c, src, out, true);
  stopper.join();
  EXPECT_TRUE(started) << "LuaLaTeX never started";
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, kStoppedMessage) << "ended by the time-out, not by the stop";
}

// A font that a teacher's header asks for is built in the run that needs it; then our own document
// loads it by name into the shared cache, and the next run finds it there.
TEST_F(RealLatex, AFontARunBuiltIsAddedToTheSharedCacheForTheNextRun) {
  test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  warm_font_cache(config());  // the fonts of our documents are there, as after the start-up's warm-up
  auto src = write("entete.tex", "\\documentclass{article}\n\\usepackage{lumidexZR}\n"
                                 "\\font\\dunhill={file:lmromandunh10-regular} at 10pt\n"
                                 "\\begin{document}\nBonjour {\\dunhill Dunhill}\n\\end{document}\n");
  auto first = compile_latex(config(), src, out, false);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ(first->built_fonts, std::vector<std::string>{"lmromandunh10-regular"});
  wait_for_font_learning();
  const fs::path shared_fonts = shared_font_names_folder().parent_path() / "fonts" / "otl";
  EXPECT_TRUE(fs::is_regular_file(shared_fonts / "lmromandunh10-regular.luc"));
  auto second = compile_latex(config(), src, out, false);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(second->built_fonts, std::vector<std::string>{});
}

// A first compile on an empty cache: the warm-up runs on the side (here held back by another
// instance's lock on the cache), the compile goes on without it, builds its fonts in its own folder
// and gives the right PDF; its duration is marked as no guide for the next compiles. Once the
// warm-up has published the cache, a compile builds nothing and its duration counts.
TEST_F(RealLatex, ACompileDuringTheWarmUpGoesOnAndIsNotTimed) {
  test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  auto src = write("premiere.tex", "\\documentclass{article}\n\\usepackage{lumidexZR}\n"
                                   "\\begin{document}\nPremière série de Zaravu : \\textbf{gras} \\(x^2\\)\n\\end{document}\n");
  LatexCompilerConfig cfg = config();
  cfg.idle_font_documents = false;  // the machine of the tests may be busy: no idle-priority wait
  const CompileRun run{cfg, src, out};
  std::future<CompileReport> first;
  {
    fs::create_directories(tex_cache_folder());
    util::PathLock held = util::lock_path(tex_cache_folder() / "font-cache");
    warm_font_cache_in_background(cfg);
    first = std::async(std::launch::async, [&] { return compile_and_report(run, std::chrono::steady_clock::now()); });
    ASSERT_EQ(first.wait_for(test::patience(120s)), std::future_status::ready) << "the compile waited for the warm-up";
    EXPECT_FALSE(font_cache_ready(config()));
  }
  CompileReport report = first.get();
  ASSERT_TRUE(report.result.success) << (report.result.errors.empty() ? "" : report.result.errors.front());
  EXPECT_NE(test::pdf_text(*report.built_pdf).find("Première série de Zaravu"), std::string::npos);
  EXPECT_TRUE(report.result.duration_untypical);
  EXPECT_EQ(to_ordered_json(report.result).value("durationUntypical", false), true);

  ASSERT_TRUE(wait_for_font_warm_up(test::patience(300s)));
  wait_for_font_learning();
  ASSERT_TRUE(font_cache_ready(config()));
  // The shared cache holds whole files only: no temporary of the publication is left.
  for (const auto& e : fs::recursive_directory_iterator(tex_cache_folder()))
    EXPECT_FALSE(util::is_temporary_name(e.path().filename().native())) << e.path();
  CompileReport second = compile_and_report(run, std::chrono::steady_clock::now());
  ASSERT_TRUE(second.result.success);
  EXPECT_NE(test::pdf_text(*second.built_pdf).find("Première série de Zaravu"), std::string::npos);
  EXPECT_FALSE(second.result.duration_untypical);
  EXPECT_FALSE(to_ordered_json(second.result).contains("durationUntypical"));
}

// Font names a run reports are untrusted text: only luaotfload's own form reaches our document.
// A new teacher's warm-up publishes the font names first, with the fonts our own documents print
// with: the compiles that start while the other fonts are still being warmed (the built-in series
// at 12 pt, a shipped template at 11 pt) build neither the names nor a font in their own folder.
TEST_F(RealLatex, TheWarmUpPublishesTheFontNamesAndOurDocumentsFontsBeforeWarmingTheRest) {
  test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
  LatexCompilerConfig cfg = config();
  cfg.idle_font_documents = false;  // the machine of the tests may be busy: no idle-priority wait
  const fs::path names = shared_font_names_folder();
  auto has_names = [&] {
    return fs::exists(names / "luaotfload-names.luc.gz") || fs::exists(names / "luaotfload-names.lua.gz");
  };
  ASSERT_FALSE(has_names());
  warm_font_cache_in_background(cfg);
  ASSERT_TRUE(test::eventually(has_names, 120s)) << "no names database published";
  // The rest is still being warmed: neither a font of the whole warm-up document that our documents
  // do not print (its typewriter face) nor its mark are there yet.
  EXPECT_FALSE(fs::exists(names.parent_path() / "fonts" / "otl" / "lmmono10-regular.luc"));
  EXPECT_FALSE(font_cache_ready(config()));
  const struct {
    const char* fixture;
    const char* text;
  } documents[] = {
      {"default-document-filled.tex", "Fractions & co_1"},  // the built-in series, 12 pt
      {"base-model-filled.tex", "carre de cote 3"},         // a shipped template, 11 pt
  };
  for (const auto& d : documents) {
    auto src = write(std::string("deuxieme-") + d.fixture, test::read_file(test::fixtures_dir() / "latex" / d.fixture));
    auto r = compile_latex(cfg, src, out, false);
    ASSERT_TRUE(r) << d.fixture << ": " << r.error().text();
    EXPECT_FALSE(r->built_names) << d.fixture << ": the compile built the font names again";
    EXPECT_EQ(r->built_fonts, std::vector<std::string>{}) << d.fixture << ": the compile built fonts of its own";
    EXPECT_NE(test::pdf_text(r->pdf_path).find(d.text), std::string::npos) << d.fixture;
  }
  ASSERT_TRUE(wait_for_font_warm_up(test::patience(300s)));
  EXPECT_TRUE(font_cache_ready(config()));
}

TEST(FontNames, OnlyPlainCacheNamesAreLoadedByName) {
  for (const char* ok : {"lmroman12-regular", "texgyretermes-bold", "dejavusans_mono", "a"})
    EXPECT_TRUE(valid_font_name(ok)) << ok;
  for (const char* bad : {"", "LMRoman", "x}\\input{/etc/passwd", "a b", "../fonts", "a.otf", "-opt", "_x",
                          "x\\y", "ée"})
    EXPECT_FALSE(valid_font_name(bad)) << bad;
  EXPECT_FALSE(valid_font_name(std::string(101, 'a')));
}

}  // namespace
}  // namespace vz::latex
