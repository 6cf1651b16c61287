// Template files: sections, markers, writer layout and lossless round trips.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/template_creator/parser/sty_parser.hpp"
#include "tests/support/support.hpp"

namespace tc = vz::template_creator;
namespace fs = std::filesystem;

namespace {

// Builds template texts by joining section strings with %%, parses them and writes the result
// back. Sections are read by position: version count, variables, statement, details, qcm and
// answer, then theme, html and header, which may be left out. The rule behind most round trips is
// that a save may tidy a text once, but saving what was read back must then give the same bytes.
// That is why many tests compare one written text with the next instead of with their input.
std::string sections(const std::vector<std::string>& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) (out += i ? "%%" : "") += s[i];
  return out;
}

TEST(StyParser, TooFewSections) {
  // Sections are counted as separators plus one: an empty text has one, and four separators after
  // 30 make five.
  for (auto [text, n] : {std::pair{"", "1"}, {"30%%%%%%%%", "5"}}) {
    auto t = tc::parse_sty_template(text);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), std::string("Format invalide: ") + n +
                             " sections trouvées, minimum 6 attendues. Le fichier doit contenir des sections séparées par %%");
  }
}

TEST(StyParser, VersionCount) {
  // The first word that reads as an unsigned 32-bit number gives the count, and 30 stands in when
  // none does. 4294967295 is the largest that fits, one more falls back to 30, and a written 0
  // stays 0.
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {"abc 12 7", 12}, {"+5", 5}, {"-5", 30}, {"4294967296", 30}, {"4294967295", 4294967295u},
      {"versions", 30}, {"0", 0}, {" \n 8\t", 8}, {"", 30}};
  for (auto [s0, n] : cases) {
    auto t = tc::parse_sty_template(sections({s0, "", "", "", "", ""}));
    ASSERT_TRUE(t) << s0;
    EXPECT_EQ(t->version_count, n) << s0;
  }
}

TEST(StyParser, SectionsAndMarkers) {
  auto six = tc::parse_sty_template(sections({"3", "", " %court  Enonce ", "%help\nAide", "%qcm  ", " R "}));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->statement, "Enonce");
  EXPECT_EQ(six->details, "Aide");
  // A marker followed only by white space leaves qcm unset, not empty.
  EXPECT_FALSE(six->qcm);
  EXPECT_EQ(six->answer, "R");
  EXPECT_EQ(six->theme, "");
  EXPECT_FALSE(six->html);
  EXPECT_FALSE(six->header);

  auto seven = tc::parse_sty_template(sections({"3", "", "%Court x", "%helpers", "%qcm Q", "", " Theme "}));
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->statement, "%Court x");  // markers are case-sensitive
  EXPECT_EQ(seven->details, "ers");         // nothing needs to follow a marker
  EXPECT_EQ(seven->qcm, "Q");
  EXPECT_EQ(seven->theme, "Theme");
  EXPECT_FALSE(seven->html);

  auto eight = tc::parse_sty_template(sections({"3", "", "", "", "", "", "", "  "}));
  ASSERT_TRUE(eight);
  // Unlike qcm and header, html is set as soon as its section exists, even a blank one: empty and
  // absent are two different states.
  EXPECT_EQ(eight->html, "");
  EXPECT_FALSE(eight->header);

  auto nine = tc::parse_sty_template(sections({"3", "", "", "", "", "", "", "", " %header \n "}));
  ASSERT_TRUE(nine);
  EXPECT_FALSE(nine->header);

  auto ten = tc::parse_sty_template(sections({"3", "", "", "", "", "", "", "", "%header H", "dropped", "too"}));
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->header, "H");
  // The header is the ninth and last section; what follows is ignored on reading and so is lost at
  // the next save.
  EXPECT_EQ(tc::write_sty_template(*ten).find("dropped"), std::string::npos);
}

TEST(StyParser, ExampleTemplateLayout) {
  // The theme is trimmed, the empty qcm section keeps a blank line after its marker, and the text
  // ends without a line break.
  EXPECT_EQ(tc::write_sty_template(tc::example_template(" Addition ")),
            "30\n    %%\n    \\def\\a{1<=x<10 int}\n    \\def\\b{1<=x<10 int}\n    %%\n    %court\n"
            "    Calculer $\\a + \\b$\n    %%\n    %help\n    On additionne les deux nombres.\n    %%\n    %qcm\n"
            "\n    %%\n    $\\a + \\b$\n    %%\n    Addition");
}

// The variables section is the teacher's text: read and written again, it stays as it was typed
// (spaces in a range, a decimal comma, a line that is no declaration), and it draws what it says.
TEST(StyParser, TheVariablesSectionIsKeptAsWritten) {
  const std::string vars = "\\def\\a{100 <= x < 1000 int}\n  \\def\\p{0,5<=x<=2,5 float}\na1 = 5\n% fin";
  std::string section = "\n    ";
  // Indents every line by four spaces, as the writer does. The second line of vars has two spaces
  // of its own, so the parser must take off exactly the four added here and leave those two.
  for (char ch : vars) (section += ch) += ch == '\n' ? "    " : "";
  auto t = tc::parse_sty_template(sections({"30\n", section + "\n", "\n%court\n$\\a$\n", "\n%help\n", "\n%qcm\n", "\nR\n", "\nT\n"}));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->variables_text, vars);
  // The last two lines of vars declare nothing, so they live on only in variables_text; a writer
  // that rebuilt the section from the parsed variables would lose them.
  ASSERT_EQ(t->variables.size(), 2u);
  EXPECT_EQ(t->variables[0].min, 100);
  EXPECT_EQ(t->variables[0].max, 1000);
  EXPECT_TRUE(t->variables[0].max_strict);
  // The decimal comma is read as a point for the value, while the text keeps 0,5.
  EXPECT_EQ(t->variables[1].min, 0.5);
  const std::string written = tc::write_sty_template(*t);
  EXPECT_NE(written.find("\n    \\def\\a{100 <= x < 1000 int}\n      \\def\\p{0,5<=x<=2,5 float}\n    a1 = 5\n    % fin\n    %%"),
            std::string::npos)
      << written;
  auto again = tc::parse_sty_template(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->variables_text, vars);
  EXPECT_EQ(tc::write_sty_template(*again), written);
}

// Records whose texts the first write changes; from then on every save gives the same bytes.
// The guided dialog describes a variable with a comment line above it: a save keeps it there.
TEST(StyParser, VariableCommentsSurviveASave) {
  auto t = tc::parse_sty_template(sections({"30\n", "\n    % prix unitaire\n    \\def\\p{1<=x<10 int}\n    \\def\\q{1<=x<5 int}\n    % couleurs\n    % au choix\n    \\def\\c[rouge, vert]\n",
                                            "\n%court\nPayer $\\p$\n", "\n%help\n", "\n%qcm\n", "\nR\n", "\nT\n"}));
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->variables.size(), 3u);
  EXPECT_EQ(t->variables[0].comment, "% prix unitaire");
  // A comment belongs only to the declaration right below it, so the one above p does not carry
  // over to q.
  EXPECT_EQ(t->variables[1].comment, "");
  // Comment lines that follow one another are joined with a line break and lose their indentation.
  EXPECT_EQ(t->variables[2].comment, "% couleurs\n% au choix");
  const std::string written = tc::write_sty_template(*t);
  EXPECT_NE(written.find("    % prix unitaire\n    \\def\\p{"), std::string::npos) << written;
  EXPECT_NE(written.find("    % couleurs\n    % au choix\n    \\def\\c["), std::string::npos) << written;
  auto again = tc::parse_sty_template(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->variables, t->variables);

  // A commented-out declaration reads as a declaration of its own, so it is never repeated as the
  // next variable's comment (a second save would add a variable).
  auto commented = tc::parse_sty_template(sections({"3\n", "\n    %aide\\def\\t{5<=x<50 int}\n    \\def\\o{0<=x<10 int}\n",
                                                    "\n%court\nT\n", "\n%help\n", "\n%qcm\n", "\nR\n", "\nT\n"}));
  ASSERT_TRUE(commented) << commented.error();
  const std::string once = tc::write_sty_template(*commented);
  auto reread = tc::parse_sty_template(once);
  ASSERT_TRUE(reread) << reread.error();
  // Measured against the first reading: if a save repeated the commented-out declaration as a
  // comment, the second reading would find one variable more.
  EXPECT_EQ(reread->variables.size(), commented->variables.size()) << once;
  EXPECT_EQ(tc::write_sty_template(*reread), once);

  // Comment-like lines inside a list that runs over several lines belong to the list, and a line
  // with a bracket is no plain comment: neither is repeated above the next variable.
  for (const char* vars : {"\n    \\def\\u[kg,\n    % note\n    g]\n    \\def\\v{1<=x<5 int}\n",
                           "\n    \\def\\u[kg, g, L0\n%header    \\d<=x<[]\n    % 10\n    \\def\\u[kg, g]\n"}) {
    auto t2 = tc::parse_sty_template(sections({"3\n", vars, "\n%court\nT\n", "\n%help\n", "\n%qcm\n", "\nR\n", "\nT\n"}));
    ASSERT_TRUE(t2) << t2.error();
    const std::string first = tc::write_sty_template(*t2);
    auto t3 = tc::parse_sty_template(first);
    ASSERT_TRUE(t3) << t3.error();
    // The first write may alter such a text; what must hold is that the second write alters
    // nothing.
    EXPECT_EQ(tc::write_sty_template(*t3), first) << vars;
  }
}

TEST(StyParser, SavingAgainChangesNothing) {
  auto base = tc::example_template("Theme");
  std::vector<std::pair<const char*, tc::StyTemplate>> cases;
  auto add = [&](const char* what, auto&& change) {
    // Each case changes its own copy, so no change leaks into the next case.
    tc::StyTemplate t = base;
    change(t);
    cases.emplace_back(what, t);
  };
  add("multi-line statement, details and qcm", [](auto& t) {
    t.statement = "Ligne 1\n  Ligne 2\n\nLigne 4";
    t.details = "a\n\tb";
    t.qcm = "\\item A\n    \\item B";
  });
  add("texts with white space around", [](auto& t) {
    t.statement = "  S  ";
    t.answer = "\n R \n";
    t.qcm = "   ";
    t.header = "  % entete  ";
  });
  add("header without html", [](auto& t) { t.header = "\\usepackage{xfp}"; });
  add("empty html", [](auto& t) { t.html = ""; });
  // Reading removes one marker from the start of a section. A text that opens with the same word
  // must not lose another one at each save.
  add("texts opening with their marker", [](auto& t) {
    t.statement = "%court";
    t.details = "%help me";
    t.qcm = "%qcm";
    t.header = "%header";
  });
  // Left as it is, a %% inside a text would be read as the end of its section. In %%% the middle
  // sign can pair with either neighbour, so dealing with one pair is not enough.
  add("separator inside texts", [](auto& t) {
    t.statement = "50 %% de $\\a$";
    t.answer = "%%%";
    t.theme = "x%%y";
    t.html = "<b>%%</b>";
  });
  add("list values and CRLF", [](auto& t) {
    // The first value contains a comma, which is also what separates the values of a list.
    t.variables.push_back(tc::list_variable("l", {"a, b", "c"}));
    t.statement = "a\r\nb";
  });
  for (const auto& [what, t] : cases) {
    SCOPED_TRACE(what);
    std::string once = tc::write_sty_template(t);
    std::string text = once;
    // Ten passes let a small drift, such as one space gained per save, add up; only the last text
    // is compared with the first.
    for (int i = 0; i < 10; ++i) {
      auto back = tc::parse_sty_template(text);
      ASSERT_TRUE(back);
      text = tc::write_sty_template(*back);
    }
    EXPECT_EQ(text, once);
  }
}

TEST(StyParser, ContinuationLinesDoNotDrift) {
  tc::StyTemplate t = tc::example_template("T");
  t.statement = "Ligne 1\nLigne 2";
  auto back = tc::parse_sty_template(tc::write_sty_template(t));
  ASSERT_TRUE(back);
  // The writer indents continuation lines by four spaces and the parser takes them off again;
  // otherwise the second line would move right at each save.
  EXPECT_EQ(back->statement, "Ligne 1\nLigne 2");
  EXPECT_NE(tc::write_sty_template(t).find("\n    Ligne 2"), std::string::npos);
}

TEST(StyParser, SeparatorInsideATextKeepsLaterSections) {
  tc::StyTemplate t = tc::example_template("Pourcentages");
  t.statement = "Calculer 50 %% de $\\a$";
  auto back = tc::parse_sty_template(tc::write_sty_template(t));
  ASSERT_TRUE(back);
  // The text itself changes: an empty group now stands between the two signs so that they no
  // longer form a separator. Without it the statement would stop at 50, the rest would be read as
  // the details, and each later section would shift by one.
  EXPECT_EQ(back->statement, "Calculer 50 %{}% de $\\a$");
  EXPECT_EQ(back->details, t.details);
  EXPECT_EQ(back->answer, t.answer);
  EXPECT_EQ(back->theme, "Pourcentages");
}

TEST(StyParser, FixtureTemplatesAreWrittenBackUnchanged) {
  int seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(vz::test::fixtures_dir() / "templates")) {
    if (e.path().extension() != ".sty") continue;
    ++seen;
    SCOPED_TRACE(e.path().string());
    std::string text = vz::test::read_file(e.path());
    auto t = tc::parse_sty_template(text);
    ASSERT_TRUE(t);
    // Compared with the file itself, so a fixture must already be in the layout the writer
    // produces.
    EXPECT_EQ(tc::write_sty_template(*t), text);
  }
  // Without this, a folder holding no template would let the test pass with nothing checked.
  EXPECT_GT(seen, 0);
}

}  // namespace
