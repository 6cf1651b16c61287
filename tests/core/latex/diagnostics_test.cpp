/*
 * Pins down, through expected values, how LuaLaTeX's log text becomes diagnostics, which files
 * count as refused or missing, and the exact French messages and JSON made from them. Captured
 * logs are read from the fixtures folder and filtered to one kind of diagnostic before being
 * compared. Short inline logs are compared with the complete parsed list, so an extra, lost or
 * reordered entry fails too. The tests share no state and can run in any order.
 */
#include "core/latex/diagnostics.hpp"

#include <gtest/gtest.h>

#include "tests/support/support.hpp"

namespace vz::latex {
namespace {

// The matches keep the order of `all`, which the index and whole-vector comparisons below rely on.
std::vector<LatexDiagnostic> of_type(const std::vector<LatexDiagnostic>& all, std::string_view type) {
  std::vector<LatexDiagnostic> out;
  for (const auto& d : all)
    if (d.error_type == type) out.push_back(d);
  return out;
}

std::vector<LatexDiagnostic> parse_fixture(const std::string& name) {
  return parse_latex_log(test::read_file(test::fixtures_dir() / "latex" / "logs" / name));
}

// The initializer is positional: type, message, line, file, context. The file is left empty, so a
// diagnostic that names one would not compare equal.
LatexDiagnostic error(std::string msg, std::optional<std::uint32_t> line, std::optional<std::string> ctx) {
  return {"error", std::move(msg), line, std::nullopt, std::move(ctx)};
}

// Logs captured from TeX Live's LuaLaTeX runs.
TEST(ParseLatexLog, RealLogs) {
  auto undefined = of_type(parse_fixture("undefined-control-sequence.log"), "error");
  EXPECT_EQ(undefined, (std::vector{error("Undefined control sequence.", 5, "l.5 Voici \\commandeinconnue")}));

  auto brace = of_type(parse_fixture("missing-brace.log"), "error");
  // Each error takes its number and context from its own `l.N` line: 3 for the first, 5 for the
  // second.
  EXPECT_EQ(brace, (std::vector{error("Missing } inserted.", 3, "l.3 Une puissance $a^{2$"),
                                error("Too many }'s.", 5, "l.5 Une accolade en trop }")}));

  auto boxes = of_type(parse_fixture("overfull-boxes.log"), "badbox");
  // Stops the test here when the count is wrong, since the lines below index into the vector.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].message, "Overfull \\hbox (198.0145pt too wide) detected at line 3");
  EXPECT_EQ(boxes[0].line, std::nullopt);  // "at line", not "at lines"
  // Of the range 5--6, the first number becomes the line.
  EXPECT_EQ(boxes[1].message, "Overfull \\hbox (3.25pt too wide) in paragraph at lines 5--6");
  EXPECT_EQ(boxes[1].line, 5u);
  EXPECT_TRUE(of_type(parse_fixture("overfull-boxes.log"), "error").empty());

  auto runaway = of_type(parse_fixture("runaway-argument.log"), "error");
  ASSERT_EQ(runaway.size(), 3u);
  // The input ended inside the argument, so this error is expected with neither line nor context.
  EXPECT_EQ(runaway[0], error("File ended while scanning use of \\deux.", std::nullopt, std::nullopt));
  EXPECT_EQ(runaway[1].message, "Emergency stop.");
  EXPECT_EQ(runaway[2].message, "==> Fatal error occurred, no output PDF file produced!");
}

TEST(ParseLatexLog, Rules) {
  struct Case {
    const char* log;
    std::vector<LatexDiagnostic> want;
  };
  // The `l.N` line counts only near its message: it is found two lines below "Oops." but not five
  // lines below "Far.". Context and number are separate results: "l. 7 x" and "l.99999999999 x"
  // are kept as context with no line, the second being beyond 32 bits (at most 4294967295). A line
  // holding both "Overfull" and "Warning" is a warning, not a badbox.
  const std::vector<Case> cases = {
      {"", {}},
      {"! Oops.\nx\nl.12 \\foo", {error("Oops.", 12, "l.12 \\foo")}},
      {"! Far.\na\nb\nc\nd\nl.3 x", {error("Far.", std::nullopt, std::nullopt)}},
      {"!!! Many.\r\nl. 7 x", {error("Many.", std::nullopt, "l. 7 x")}},
      {"!", {error("", std::nullopt, std::nullopt)}},
      {"! Big.\nl.99999999999 x", {error("Big.", std::nullopt, "l.99999999999 x")}},
      {"LaTeX Warning: Reference on input line 4.", {{"warning", "LaTeX Warning: Reference on input line 4.", {}, {}, {}}}},
      {"Overfull \\hbox Warning: odd", {{"warning", "Overfull \\hbox Warning: odd", {}, {}, {}}}},
      {"Underfull \\vbox (badness 10000) has occurred", {{"badbox", "Underfull \\vbox (badness 10000) has occurred", {}, {}, {}}}},
      {"Overfull \\hbox in paragraph at lines", {{"badbox", "Overfull \\hbox in paragraph at lines", {}, {}, {}}}},
      {"Overfull \\hbox at lines 12--15", {{"badbox", "Overfull \\hbox at lines 12--15", 12u, {}, {}}}},
      {"File `x.sty' not found.", {error("File `x.sty' not found.", std::nullopt, std::nullopt)}},
      {"Package tcolorbox Error: bad", {error("Package tcolorbox Error: bad", std::nullopt, std::nullopt)}},
      {"just text\n(file.tex)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_latex_log(c.log), c.want) << c.log;
}

// The files a sandboxed run was refused, as kpathsea and Lua name them, each once.
TEST(RefusedReads, NamedByKpathseaAndByLua) {
  // Covers a path with a space, one path refused twice, a file not found (no refusal) and a
  // relative path, which is not reported.
  const std::string text =
      "This is LuaHBTeX, Version 1.15.0\n"
      "lualatex: /home/prof/Mes modeles/entete.tex: Permission denied\n"
      "[\\directlua]:1: /home/prof/secret.txt: Permission denied\n"
      "...texmf-dist/tex/luatex/x.lua:12: /home/prof/secret.txt: Permission denied\n"
      "! LaTeX Error: File `logo.png' not found.\n"
      "relatif.txt: Permission denied\n";
  EXPECT_EQ(refused_reads(text), (std::vector<std::string>{"/home/prof/Mes modeles/entete.tex", "/home/prof/secret.txt"}));
  EXPECT_EQ(refused_reads("Output written on a.pdf (1 page, 3344 bytes)."), std::vector<std::string>{});
  EXPECT_EQ(refused_read_message("/home/prof/secret.txt"),
            "Lecture refusée : /home/prof/secret.txt n'est pas lisible par la compilation (seuls les fichiers de la "
            "série, le dossier du modèle s'il n'est pas le dossier personnel ni ne le contient, les dossiers des "
            "templates des questions dans l'espace de travail ou un dossier des paramètres, les images nommées et "
            "les dossiers d'images des paramètres le sont)");
}

// The files LuaLaTeX looked for and did not find: a picture drawn as a box, an \\include left out,
// an \\input that stopped it; a first pass's own .aux is no missing file.
TEST(MissingFiles, PicturesIncludesAndInputsButNoAuxiliaryFile) {
  const std::string log =
      "No file serie.aux.\n"
      "! Package luatex.def Error: File `logo.png' not found: using draft setting.\n"
      "No file chapitre.tex.\n"
      "No file serie.toc.\n"
      "! LaTeX Error: File `entete.tex' not found.\n"
      "! LaTeX Error: File `logo.png' not found.\n";
  // Order is that of first mention: logo.png comes first and its second mention adds nothing.
  // serie.toc is left out like serie.aux, while chapitre.tex, reported in the same words, is kept.
  EXPECT_EQ(missing_files(log), (std::vector<std::string>{"logo.png", "chapitre.tex", "entete.tex"}));
  EXPECT_EQ(missing_file_message("logo.png", {"/ws/modeles", "/ws/templates/5eme"}),
            "Fichier introuvable : logo.png, cherché à côté du modèle (/ws/modeles, /ws/templates/5eme)");
  // With no folder to list, the wording changes; only its beginning is compared.
  EXPECT_TRUE(missing_file_message("logo.png", {}).starts_with("Fichier introuvable : logo.png, cherché dans "));
}

TEST(ParseLatexLog, KeepsTheFirstTwenty) {
  std::string log;
  // Gives E0 to E24, five more than are kept; ending at E19 shows that the later ones are dropped,
  // not the earlier.
  for (int i = 0; i < 25; ++i) log += "! E" + std::to_string(i) + "\n";
  auto list = parse_latex_log(log);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.back().message, "E19");
}

TEST(ParseLatexLog, WireForms) {
  LatexDiagnostic d = error("m", 3, std::nullopt);
  // Empty values are written as null, so the keys are present in both forms. This one keeps the
  // order type, message, line, file, context; the other sorts its keys alphabetically.
  EXPECT_EQ(to_ordered_json(d).dump(), R"({"errorType":"error","message":"m","line":3,"file":null,"context":null})");
  EXPECT_EQ(to_json_value(d).dump(), R"({"context":null,"errorType":"error","file":null,"line":3,"message":"m"})");
}

}  // namespace
}  // namespace vz::latex
