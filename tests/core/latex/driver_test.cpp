// The LuaLaTeX driver against stand-in programs (shell scripts) that write logs and PDFs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/latex/compiler.hpp"
#include "core/latex/run_folder.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Driver : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path out = dir / "out dir";
  fs::path source = dir / "serie.tex";

  void SetUp() override {
    fs::create_directories(out);
    test::write_file(source, "\\documentclass{article}");
  }

  // A stand-in lualatex: $out (its run folder) and $stem are set, then `body` runs. It runs in the
  // sandbox and may write only its run folder: it reports its arguments and TEXINPUTS at the head of
  // its log, which the driver copies out.
  LatexCompilerConfig fake(const std::string& body, std::chrono::nanoseconds timeout = 10s) {
    fs::create_directories(dir / "fake");
    fs::path prog = dir / "fake" / "lualatex";
    test::write_file(prog,
                     "#!/bin/bash\n"
                     "if [ \"$1\" = --version ]; then echo 'This is LuaHBTeX'; exit 0; fi\n"
                     "for a in \"$@\"; do case \"$a\" in -output-directory=*) out=\"${a#-output-directory=}\";; esac; "
                     "src=\"$a\"; done\n"
                     "stem=$(basename \"$src\"); stem=\"${stem%.*}\"\n"
                     "{ printf 'ARG %s\\n' \"$@\"; printf 'TEXINPUTS %s\\n' \"$TEXINPUTS\"; } > \"$out/$stem.log\"\n" +
                         body + "\n");
    fs::permissions(prog, fs::perms::owner_all);
    LatexCompilerConfig c;
    c.program = prog;
    c.timeout = timeout;
    c.texmf_dir = dir / "texmf";
    return c;
  }
  static std::string pdf_of(std::size_t n) { return "head -c " + std::to_string(n) + " /dev/zero > \"$out/$stem.pdf\""; }
  static std::string log_of(const std::string& text) { return "printf '%s\\n' '" + text + "' >> \"$out/$stem.log\""; }
  // The lines of the copied-out log that begin with `lead`, without it.
  std::vector<std::string> logged(const std::string& lead) {
    std::vector<std::string> out_lines;
    std::istringstream in(test::read_file(out / "serie.log"));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(lead)) out_lines.push_back(line.substr(lead.size()));
    return out_lines;
  }
};

TEST_F(Driver, WrappedAnnouncementOfARealLogKeepsTheCompletePdf) {
  // TeX wraps "Output written on <long name>.pdf (" at 79 characters: the PDF is complete all the same.
  // The stand-in runs in the LuaLaTeX sandbox: it reads the log from beside the source.
  auto log = dir / "announcement-wrapped.log";
  fs::copy_file(test::fixtures_dir() / "latex" / "logs" / "announcement-wrapped.log", log);
  auto cfg = fake("cp '" + log.native() + "' \"$out/$stem.log\"; " + pdf_of(5193));
  auto r = compile_latex(cfg, source, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(fs::exists(out / "serie.pdf"));
  EXPECT_EQ(r->pdf_path, out / "serie.pdf");
  EXPECT_EQ(r->warnings.size(), 2u);  // the two Overfull lines
  EXPECT_EQ(announced_pdf_size(test::read_file(log)), 5193u);
}

TEST_F(Driver, CommandLineAndEnvironment) {
  test::ScopedEnv user("TEXINPUTS", "/home/me/tex//:");
  auto r = compile_latex(fake(log_of("Output written on serie.pdf (1 page, 10 bytes).") + "; " + pdf_of(10)), source, out, false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // The child writes into a fresh run folder of its own, never into the output folder.
  auto args = logged("ARG ");
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-interaction=nonstopmode");
  EXPECT_EQ(args[1], "-no-shell-escape");
  EXPECT_TRUE(args[2].starts_with("-output-directory=" + (runs_root() / "run-").native())) << args[2];
  EXPECT_EQ(args[3], source.native());
  EXPECT_FALSE(fs::exists(args[2].substr(args[2].find('=') + 1))) << "the run folder outlives the compile";
  EXPECT_EQ(logged("TEXINPUTS "), std::vector<std::string>{"/home/me/tex//:" + (dir / "texmf").native() + "//:"});
  EXPECT_EQ(texinputs_value(std::nullopt, "/r/texmf"), ":/r/texmf//:");
  // The model's folder and the templates' lead, each as it is (its subfolders reached by the names
  // that say them); a folder kpathsea would cut in two is left out.
  EXPECT_EQ(texinputs_value(std::nullopt, "/r/texmf", {"/m/Mes modèles", "/t/a:b", "/t/5eme"}),
            "/m/Mes modèles:/t/5eme::/r/texmf//:");
  EXPECT_EQ(texinputs_value(std::string("/u/tex//:"), std::nullopt, {"/m"}), "/m:/u/tex//:");
}

TEST_F(Driver, OutcomesOfOnePass) {
  struct Case {
    std::string name, body;
    bool ok;
    std::string text;     // error text (when not ok)
    bool pdf_remains;
  };
  const std::string bang = "! Undefined control sequence.\nl.5 \\foo";
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "! E" + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"exit 1 with a complete PDF", log_of("Output written on serie.pdf (3 pages, 54321 bytes).") + "; " + pdf_of(54321) + "; exit 1",
       true, "", true},
      {"exit 1, no announcement, PDF left", log_of(bang) + "; " + pdf_of(100) + "; exit 1", false,
       "Erreur de compilation LaTeX:\n! Undefined control sequence.\nl.5 \\foo\n\nFichier: " + source.native(), false},
      {"exit 0, nothing written", "exit 0", false, "Le PDF n'a pas été généré: " + (out / "serie.pdf").native(), false},
      {"exit 1 without log or word", "rm \"$out/$stem.log\"; exit 1", false,
       "Erreur de compilation LaTeX:\nCompilation échouée (exit code: 1), sans journal ni message de LuaLaTeX\n\nFichier: " +
           source.native(),
       false},
      // Stopped before writing a log (a locale that is not installed): its own words are the reason.
      {"exit 1 without log, LuaLaTeX's words",
       "rm \"$out/$stem.log\"; echo 'This is LuaHBTeX'; echo 'Unable to read environment locale: exit now.' >&2; exit 1", false,
       "Erreur de compilation LaTeX:\nCompilation échouée (exit code: 1), sans journal ; LuaLaTeX a écrit :\n"
       "Unable to read environment locale: exit now.\nThis is LuaHBTeX\n\nFichier: " + source.native(),
       false},
      {"exit 3, a log without error line, LuaLaTeX's words", log_of("nothing here") + "; echo 'fatal: no font' >&2; exit 3", false,
       "Erreur de compilation LaTeX:\nCompilation échouée (exit code: 3), LuaLaTeX a écrit :\nfatal: no font\n\nFichier: " +
           source.native(),
       false},
      {"exit 2, no qualifying line", log_of("nothing here") + "; exit 2", false,
       "Erreur de compilation LaTeX:\nCompilation échouée (exit code: 2)\n\nFichier: " + source.native(), false},
      {"ten lines at most", "printf '" + eleven + "' > \"$out/$stem.log\"; exit 1", false,
       "Erreur de compilation LaTeX:\n! E0\n! E1\n! E2\n! E3\n! E4\n! E5\n! E6\n! E7\n! E8\n! E9\n\nFichier: " + source.native(), false},
  };
  for (const auto& c : cases) {
    fs::remove(out / "serie.pdf");
    fs::remove(out / "serie.log");
    auto r = compile_latex(fake(c.body), source, out, false);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_EQ(fs::exists(out / "serie.pdf"), c.pdf_remains) << c.name;
  }
}

TEST_F(Driver, ShortPdfIsReportedAndLeftInPlace) {
  auto r = compile_latex(fake(log_of("Output written on serie.pdf (3 pages, 54321 bytes).") + "; " + pdf_of(50000)), source, out,
                         false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Erreur de compilation LaTeX:\nPDF incomplet sur disque après 2s: attendu 54321 bytes\n\nFichier: " +
                (out / "serie.pdf").native());
  EXPECT_FALSE(r.error().log.has_value());
  EXPECT_TRUE(fs::exists(out / "serie.pdf"));
}

// At the time-out the driver kills the stand-in's whole group and answers with the time-out's text:
// it does not wait for the grandchild, which holds its output and would sleep long past the test's
// patience.
TEST_F(Driver, TimeOutKillsTheWholeGroup) {
  const auto nap = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(test::patience(60s)).count());
  auto cfg = fake("sleep " + nap + " & echo \"PID $!\" >> \"$out/$stem.log\"; sleep " + nap, 1s);
  auto run = std::async(std::launch::async, [&] { return compile_latex(cfg, source, out, false); });
  ASSERT_EQ(run.wait_for(test::patience(30s)), std::future_status::ready)
      << "the driver waited for the stand-in's grandchild instead of killing the group at its time-out";
  auto r = run.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, LatexCompileError::Kind::Compilation);
  EXPECT_EQ(r.error().message, "Compilation timeout après 1 secondes");
  ASSERT_EQ(logged("PID ").size(), 1u);
  pid_t child = std::stoi(logged("PID ")[0]);
  auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return ::kill(child, 0) != 0 || state == "Z";  // a zombie has ended
  };
  EXPECT_TRUE(test::eventually(gone, 5s)) << "grandchild " << child << " still running";
}

TEST_F(Driver, SecondPassCountsAndAuxFilesGo) {
  auto cfg = fake("if [ ! -f \"$out/first\" ]; then touch \"$out/first\"; exit 1; fi; " +
                  log_of("Output written on serie.pdf (1 page, 10 bytes).") + "; " + pdf_of(10) + "; touch \"$out/$stem.aux\"");
  auto r = compile_latex(cfg, source, out, true);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(r->two_pass);
  // The second pass found the first one's files in the run folder; only the PDF and the log come out.
  EXPECT_FALSE(fs::exists(out / "serie.aux"));
  EXPECT_FALSE(fs::exists(out / "first"));
  EXPECT_TRUE(fs::exists(out / "serie.log"));
  EXPECT_TRUE(fs::exists(out / "serie.pdf"));
}

// A pass ended by a limit (the time-out, the memory, the disk of its run folder) ends the compile:
// no second pass runs into the same limit again (another 300 s of an endless loop). Each pass
// counts itself in the run folder and writes the count into its log.
TEST_F(Driver, ALimitEndsTheCompileAfterOnePass) {
  const std::string count = "echo x >> \"$out/passes\"; printf 'PASSES %s\\n' $(wc -l < \"$out/passes\") >> \"$out/$stem.log\"; ";
  struct Case {
    const char* limit;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"time", count + "sleep 60", "Compilation timeout après 1 secondes"},
      {"memory", count + log_of("! error:  (lua): not enough memory") + "; exit 1", "Mémoire insuffisante"},
      {"disk", count + "head -c 200000 /dev/zero > \"$out/big\"; sleep 60", "Espace disque dépassé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto cfg = fake(c.body, 1s);
    cfg.run_folder_budget = 100000;
    auto r = compile_latex(cfg, source, out, /*two_pass=*/true);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
    EXPECT_EQ(logged("PASSES "), std::vector<std::string>{"1"});
  }
}

TEST_F(Driver, MissingThings) {
  auto cfg = fake("exit 0");
  EXPECT_EQ(compile_latex(cfg, dir / "none.tex", out, false).error().kind, LatexCompileError::Kind::SourceMissing);
  EXPECT_EQ(compile_latex(cfg, source, dir / "none", false).error().text(),
            "Dossier de sortie introuvable: " + (dir / "none").native());
  LatexCompilerConfig absent;
  absent.program = dir / "absent" / "lualatex";
  EXPECT_EQ(compile_latex(absent, source, out, false).error().kind, LatexCompileError::Kind::NotFound);
  EXPECT_FALSE(find_lualatex(absent).has_value());
  EXPECT_TRUE(find_lualatex(cfg).has_value());
  auto failing = fake("");
  test::write_file(*failing.program, "#!/bin/bash\necho broken >&2\nexit 1\n");
  EXPECT_EQ(find_lualatex(failing).error().text(),
            "LuaLaTeX non trouvé : le chemin configuré " + failing.program->native() +
                " ne répond pas, vérifiez que TeX Live ou MiKTeX est installé ou corrigez ce chemin dans les paramètres.");
  EXPECT_EQ(LatexCompileError::not_found().text(),
            "LuaLaTeX non trouvé : aucun programme lualatex ne répond dans le PATH, vérifiez que TeX Live ou MiKTeX est "
            "installé.");
}

// The "--version" probe runs once per program file; a changed program is probed again.
TEST_F(Driver, ProbeRunsOncePerProgramFile) {
  auto cfg = fake("");
  const fs::path runs = dir / "probes.txt";
  auto probing = [&](const std::string& answer) {
    test::write_file(*cfg.program, "#!/bin/bash\necho run >> '" + runs.native() + "'\n" + answer + "\n");
    fs::permissions(*cfg.program, fs::perms::owner_all);
  };
  auto count = [&] {
    std::string t = test::read_file(runs);
    return std::count(t.begin(), t.end(), '\n');
  };
  probing("exit 0");
  EXPECT_TRUE(find_lualatex(cfg).has_value());
  EXPECT_TRUE(find_lualatex(cfg).has_value());
  EXPECT_EQ(count(), 1);
  probing("echo broken >&2; exit 1");  // updated in place: another size and time
  EXPECT_FALSE(find_lualatex(cfg).has_value());
  EXPECT_FALSE(find_lualatex(cfg).has_value());
  EXPECT_EQ(count(), 2);
}

TEST_F(Driver, OnlyAProgramNamedLualatexIsRun) {
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"", true},           {"  ", true},          {"lualatex", true},          {"/usr/bin/lualatex", true},
      {"/usr/bin/sh", false}, {"/tmp/lualatex.sh", false}, {"/tmp/lualatex/", false}, {"/usr/bin/xlualatex", false},
      {"lualatex --shell-escape", false}, {std::string("/usr/bin/lualatex\0x", 19), false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_lualatex_program(c.path).has_value(), c.ok) << c.path;

  // A stored path naming another program is refused before anything runs, by every operation.
  auto cfg = fake("touch \"$out/ran\"; exit 0");
  const fs::path other = dir / "fake" / "pdflatex";
  fs::copy_file(*cfg.program, other);
  cfg.program = other;
  const std::string text = "Programme refusé : seul un exécutable nommé lualatex est accepté (" + other.native() + ")";
  EXPECT_EQ(find_lualatex(cfg).error().text(), text);
  auto r = compile_latex(cfg, source, out, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, LatexCompileError::Kind::ProgramRefused);
  EXPECT_EQ(r.error().text(), text);
  EXPECT_FALSE(fs::exists(out / "ran"));
}

TEST(DriverPieces, Texts) {
  EXPECT_EQ(format_duration(300s), "300s");
  EXPECT_EQ(format_duration(1250ms), "1.25s");
  EXPECT_EQ(format_duration(850ms), "850ms");
  EXPECT_EQ(format_duration(2s), "2s");
  EXPECT_EQ(quoted_path("/a \"b\"\\c"), "\"/a \\\"b\\\"\\\\c\"");
  EXPECT_EQ(compile_stem("/x/a.b.tex"), "a.b");
  EXPECT_EQ(compile_stem("/x/"), "output");
  EXPECT_EQ(announced_pdf_size("Output written on a.pdf (1 page, 12 bytes)."), 12u);
  EXPECT_EQ(announced_pdf_size("Output written on /very/long/path/\nname.pdf (\n2 pages, 34 bytes)."), 34u);
  EXPECT_EQ(announced_pdf_size("No pages of output."), std::nullopt);
  auto cfg = make_compiler_config(std::string("lualatex"), "/nonexistent");
  EXPECT_FALSE(cfg.program.has_value());
  EXPECT_FALSE(cfg.texmf_dir.has_value());
  EXPECT_EQ(make_compiler_config(std::string("/opt/tl/lualatex"), "").program, fs::path("/opt/tl/lualatex"));
}

}  // namespace
}  // namespace vz::latex
