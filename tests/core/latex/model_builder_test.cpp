// Generated models of the six layouts: kind names, preamble, limits, bodies and blocks.
#include <gtest/gtest.h>

#include "core/latex/model_builder.hpp"
#include "core/latex/substitution.hpp"

namespace vz::latex {
namespace {

// build_model_document copies the preamble unchanged to the head of the model. The line break at
// its end matters: the geometry block opens with a line break of its own, so a blank line
// separates the two.
const std::string kPreamble = "\\documentclass{article}\n";

// A refused build is recorded as a failure here and yields an empty string, so the calling test
// runs on and its later checks fail too. Leaving `steps` out passes nullopt, the case in which the
// timer takes its steps from the seconds.
std::string build(ModelKind kind, std::uint64_t n, std::uint32_t seconds = 20,
                  std::optional<std::uint32_t> steps = std::nullopt) {
  auto r = build_model_document(kind, kPreamble, n, seconds, steps);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or("");
}

// The text between "\pagecolor{..}\n" and "\n\end{document}\n".
std::string body(const std::string& doc) {
  // The search for the line break starts at \pagecolor, so `start` is the first character after
  // that line. The second argument of substr is a length, hence the subtraction. An empty document
  // gives an empty body: the failed find plus one wraps to 0.
  auto start = doc.find('\n', doc.find("\\pagecolor{")) + 1;
  return doc.substr(start, doc.rfind("\n\\end{document}\n") - start);
}

// Cuts the LaTeX source at its \newpage lines, so k breaks give k + 1 pieces and a text without a
// break gives one. The pieces are parts of the source, not printed pages: a macro that ends a page
// by itself makes no cut here.
std::vector<std::string> pages(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The 10 is the length of the separator: two line breaks around the eight characters of
  // \newpage. It has to change together with the searched string.
  for (std::size_t at; (at = text.find("\n\\newpage\n", pos)) != std::string::npos; pos = at + 10)
    out.push_back(text.substr(pos, at - pos));
  out.push_back(text.substr(pos));
  return out;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each name must parse back to its kind, with or without white space around it. Case counts: "
// Diaporama " is refused for its capital, and the message quotes it already trimmed.
TEST(ModelKindNames, ParsedExactlyAfterTrimming) {
  for (ModelKind k : generated_model_kinds()) {
    EXPECT_EQ(parse_model_kind(model_kind_name(k)), k);
    EXPECT_EQ(parse_model_kind("  " + std::string(model_kind_name(k)) + "\t\n"), k);
  }
  // The valid names: the generated rows' ids, in row order.
  std::string valid;
  // The list is built from the same rows the parser's message must name, so a new kind needs no
  // change here, while a different order or separator in the message fails.
  for (ModelKind k : generated_model_kinds()) valid += (valid.empty() ? "" : ", ") + std::string(model_kind_name(k));
  EXPECT_EQ(parse_model_kind(" Diaporama ").error(), "Type de modèle inconnu : « Diaporama ». Types valides : " + valid + ".");
  // With no generated kinds the round-trip loop above would pass without checking anything.
  EXPECT_FALSE(valid.empty());
  // A layout with this id exists in layout_kinds(), but it is no generated kind, so the parser
  // must refuse it.
  EXPECT_FALSE(parse_model_kind("classic").has_value());
  EXPECT_FALSE(parse_model_kind("").has_value());
}

TEST(ModelPreamble, TextBeforeTheDocumentOutsideComments) {
  struct Case {
    // The cases in order: the first of two \begin{document} ends the preamble; one inside a
    // comment is skipped; an escaped percent sign opens no comment, so the command after it
    // counts; a document with nothing before it has an empty preamble, which is a success and not
    // an error.
    std::string base, preamble;
  } cases[] = {
      {"\\documentclass{article}\n\\begin{document}x\\begin{document}", "\\documentclass{article}\n"},
      {"% avant \\begin{document} ici\n\\usepackage{a}\n\\begin{document}\n", "% avant \\begin{document} ici\n\\usepackage{a}\n"},
      {"\\def\\p{100\\%} \\begin{document}", "\\def\\p{100\\%} "},
      {"\\begin{document}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_preamble(c.base), c.preamble) << c.base;
  const std::string error =
      "Le modèle de base ne contient pas \\begin{document} : impossible d'en extraire le préambule.";
  // No \begin{document} at all and one that stands only in a comment end in the same error.
  EXPECT_EQ(extract_preamble("\\documentclass{article}").error(), error);
  EXPECT_EQ(extract_preamble("% \\begin{document}\n").error(), error);
}

// Both ends of the range are accepted, and the maximum belongs to the kind: 21 questions are too
// many for Revelation but fine for Diaporama. The largest 64-bit value must come back in full in
// the message, which shows that the count is not narrowed or wrapped before the check.
TEST(ModelLimits, QuestionCountPerKind) {
  struct Case {
    ModelKind kind;
    std::uint64_t n;
    std::string error;  // empty: accepted
  } cases[] = {
      {ModelKind::Revelation, 0, "Nombre de questions invalide : 0 (attendu entre 1 et 20 pour ce type de modèle)."},
      {ModelKind::Revelation, 20, ""},
      {ModelKind::Revelation, 21, "Nombre de questions invalide : 21 (attendu entre 1 et 20 pour ce type de modèle)."},
      {ModelKind::Flashcards, 0, "Nombre de questions invalide : 0 (attendu entre 1 et 100 pour ce type de modèle)."},
      {ModelKind::Diaporama, 21, ""},
      {ModelKind::Questionnaire, 100, ""},
      {ModelKind::Partage, 101, "Nombre de questions invalide : 101 (attendu entre 1 et 100 pour ce type de modèle)."},
      {ModelKind::QuestionnaireEnum, 18446744073709551615ull,
       "Nombre de questions invalide : 18446744073709551615 (attendu entre 1 et 100 pour ce type de modèle)."},
  };
  for (const auto& c : cases) {
    auto r = build_model_document(c.kind, kPreamble, c.n, 20, std::nullopt);
    if (c.error.empty())
      EXPECT_TRUE(r.has_value()) << c.n;
    else
      EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ModelFrame, HeadGeometryBackgroundAndBlocks) {
  struct Case {
    ModelKind kind;
    std::uint64_t n;
    // The Revelation heights are multiples of 4.35cm, one per row of two cells. Four questions
    // take two rows plus one for the wide answers box, 3 x 4.35 = 13.05; twenty take ten plus one,
    // 11 x 4.35 = 47.85. One question still gets two rows, 8.70. The slides are 18 by 10.125, a
    // 16:9 page.
    std::string geometry, background, block;  // block: a definition the head must carry ("" for none)
  } cases[] = {
      {ModelKind::Revelation, 1, "paperwidth=18cm, paperheight=8.70cm, margin=0.2cm", "customBackground", ""},
      {ModelKind::Revelation, 3, "paperwidth=18cm, paperheight=8.70cm, margin=0.2cm", "customBackground", ""},
      {ModelKind::Revelation, 4, "paperwidth=18cm, paperheight=13.05cm, margin=0.2cm", "customBackground",
       "\\newcommand\\boiteZRAwide[1]{"},
      {ModelKind::Revelation, 20, "paperwidth=18cm, paperheight=47.85cm, margin=0.2cm", "customBackground",
       "\\newcommand\\boiteQzeroFAwide{"},
      {ModelKind::Diaporama, 5, "paperwidth=18cm, paperheight=10.125cm, margin=0.2cm", "customBackground",
       "\\newcommand\\ZRslide[2]{%"},
      {ModelKind::Partage, 5, "paperwidth=18cm, paperheight=10.125cm, margin=0.2cm", "customBackground",
       "% Boite question pleine diapo\n\\newcommand\\diapoZRQ[2]{%"},
      {ModelKind::Questionnaire, 5, "a4paper, margin=1.5cm", "white", "\\newcommand\\boiteZRRfull[1]{%"},
      {ModelKind::QuestionnaireEnum, 5, "a4paper, margin=1.5cm", "white", "\\newcommand\\boiteZRQfull[2]{%"},
      {ModelKind::Flashcards, 5, "a4paper, top=1cm, bottom=1cm, left=1cm, right=1cm", "white", "\\tcbset{\n"},
  };
  for (const auto& c : cases) {
    const std::string doc = build(c.kind, c.n);
    const std::string head = kPreamble + "\n% --- Geometrie specifique au type de modele (override) ---\n\\geometry{" +
                             c.geometry + "}\n";
    EXPECT_TRUE(doc.starts_with(head)) << doc.substr(0, 200);
    // Whatever the kind adds to the head lies between the geometry and \begin{document}. For small
    // Revelation models that must be nothing; otherwise the definitions start after a blank line
    // and end with a closing brace on its own line end.
    const std::string between = doc.substr(head.size(), doc.find("\\begin{document}") - head.size());
    if (c.block.empty())
      EXPECT_EQ(between, "");
    else
      EXPECT_TRUE(between.starts_with("\n") && between.ends_with("}\n") && between.find(c.block) != std::string::npos)
          << between;
    // The %metadata line must stay directly after \begin{document}, and the \pagecolor line is
    // also where body() begins to cut.
    EXPECT_NE(doc.find("\\begin{document}\n%metadata\n\\pagecolor{" + c.background + "}\n"), std::string::npos);
    EXPECT_TRUE(doc.ends_with("\n\\end{document}\n"));
    // Question numbers are counted, not occurrences: a Revelation model repeats %question1 on its
    // reveal pages and in the solution, yet the result must be n.
    EXPECT_EQ(count_question_slots(doc), c.n);
  }
  // Only the timed slides carry the timer and the full-screen opening.
  EXPECT_TRUE(has_timer_settings(build(ModelKind::Diaporama, 3)));
  EXPECT_FALSE(has_timer_settings(build(ModelKind::Partage, 3)));
  // The search covers the head as well, so the shared slides may neither use the timed macro nor
  // define it.
  EXPECT_EQ(build(ModelKind::Partage, 3).find("\\ZRslide"), std::string::npos);
}

// Without a step count the timer makes one step per second, 30 and 30; a given count replaces the
// steps and leaves the seconds alone, 30 and 10.
TEST(ModelTimer, SecondsAndSteps) {
  const std::string plain = build(ModelKind::Diaporama, 2, 30);
  EXPECT_NE(plain.find("\n\\def\\ZRtimerSeconds{30}\n\\def\\ZRtimerSteps{30}\n"), std::string::npos);
  const std::string stepped = build(ModelKind::Diaporama, 2, 30, 10);
  EXPECT_NE(stepped.find("\n\\def\\ZRtimerSeconds{30}\n\\def\\ZRtimerSteps{10}\n"), std::string::npos);
  // Placeholders are written between double underscores, like __CARD_H__, so a remaining pair
  // would be a value that was not filled in.
  EXPECT_EQ(stepped.find("__"), std::string::npos);
  // Not clamped here: the compile step clamps when the user asks for a slide time.
  EXPECT_NE(build(ModelKind::Diaporama, 1, 1).find("\\def\\ZRtimerSeconds{1}"), std::string::npos);
}

TEST(ModelCards, HeightAndMirroredBacks) {
  const std::string doc = build(ModelKind::Flashcards, 3);
  // These three heights are not the three questions: the body compared below holds no height, so
  // they all come from the definitions in the head.
  EXPECT_EQ(count(doc, "height=6.6cm"), 3u);
  EXPECT_EQ(doc.find("__CARD_H__"), std::string::npos);
  // The backs swap places within each row of two, so that after turning the sheet an answer lies
  // behind its question: fronts 1 2 become backs 2 1. The odd third card is paired with an empty
  // one, which moves to the left on the back and keeps answer 3 on the right.
  const std::string expected =
      "\\begin{MultiColonnes}{2}\n"
      "\\tcbitem[carteZRq, title=Question 1 :]\n    %question1\n"
      "\\tcbitem[carteZRq, title=Question 2 :]\n    %question2\n"
      "\\tcbitem[carteZRq, title=Question 3 :]\n    %question3\n"
      "\\tcbitem[carteZRvide]\n"
      "\\end{MultiColonnes}\n\\newpage\n"
      "\\begin{MultiColonnes}{2}\n"
      "\\tcbitem[carteZRr, title=R\\'eponse 2 :]\n    {\\Large %reponse2}\n"
      "\\tcbitem[carteZRr, title=R\\'eponse 1 :]\n    {\\Large %reponse1}\n"
      "\\tcbitem[carteZRvide]\n"
      "\\tcbitem[carteZRr, title=R\\'eponse 3 :]\n    {\\Large %reponse3}\n"
      "\\end{MultiColonnes}";
  EXPECT_EQ(body(doc), expected);

  // Nine cards fill one sheet of eight and begin a second: front, back, front, back. The second
  // sheet is padded to a full row only, so its front holds question 9 and a single empty card.
  auto nine = pages(body(build(ModelKind::Flashcards, 9)));
  ASSERT_EQ(nine.size(), 4u);
  EXPECT_EQ(count(nine[2], "carteZRq"), 1u);
  EXPECT_EQ(count(nine[2], "carteZRvide"), 1u);
  EXPECT_NE(nine[3].find("\\tcbitem[carteZRvide]\n\\tcbitem[carteZRr, title=R\\'eponse 9 :]"), std::string::npos);
}

TEST(ModelReveal, PagesAndAnswerGroups) {
  // Odd count: the answers box is the last cell of the grid.
  auto three = pages(body(build(ModelKind::Revelation, 3)));
  // For n questions the reveal of answer i is piece i and the solution of question k is piece n +
  // k. The indexes below rely on this: three[3] is the last reveal, three[4] the first solution.
  ASSERT_EQ(three.size(), 7u);  // the empty box, three reveals, three solutions
  EXPECT_EQ(three[0],
            "\\vspace{-0.5cm}\n\\begin{multicols}{2}\n"
            "    \\boiteZRQ{Question 1 :}{\n          %question1\n    }\n"
            "    \\boiteZRQ{Question 2 :}{\n          %question2\n    }\n"
            "\\end{multicols}\n\\vspace{-0.85cm}\n\\begin{multicols}{2}\n"
            "    \\boiteZRQ{Question 3 :}{\n          %question3\n    }\n"
            "    \\boiteQzeroFA{}\n\\end{multicols}");
  EXPECT_TRUE(three[4].starts_with("\\boiteZRdet{Solution d\\'etaill\\'ee de la question 1 :}{\n\n        %question1\n"));
  auto seven = pages(body(build(ModelKind::Revelation, 7)));
  // Lists the answer slots of a piece in ascending order. The line break after the number makes
  // the match exact, so %reponse1 is not found in %reponse10. The loop ends at 20, the most
  // questions this kind accepts.
  auto answers = [](const std::string& page) {
    std::vector<int> out;
    for (int k = 1; k <= 20; ++k)
      if (page.find("%reponse" + std::to_string(k) + "\n") != std::string::npos) out.push_back(k);
    return out;
  };
  // The grid cell shows the current group of up to four answers (what fits the box).
  EXPECT_EQ(answers(seven[4]), (std::vector<int>{1, 2, 3, 4}));
  // A group starts at 4 * ((i - 1) / 4) + 1 in whole numbers: reveal 4 gives 1 and still shows
  // four answers, reveal 5 gives 5 and starts again with one.
  EXPECT_EQ(answers(seven[5]), (std::vector<int>{5}));
  EXPECT_EQ(answers(seven[6]), (std::vector<int>{5, 6}));
  EXPECT_EQ(answers(seven[7]), (std::vector<int>{5, 6, 7}));
  auto five = pages(body(build(ModelKind::Revelation, 5)));
  // Here the last group holds a single answer, so the final reveal shows just that one.
  EXPECT_EQ(answers(five[5]), (std::vector<int>{5}));
  // No negative space pulls the first answer into the box's title bar.
  for (const auto& page : seven) EXPECT_EQ(page.find("\\boiteZRA{\n       \\vspace"), std::string::npos);
  EXPECT_NE(three[3].find("    \\boiteZRA{\n        \\begin{itemize}[itemsep=0.2em, topsep=0pt]\n"
                          "            \\item[\\raisebox{-0.1cm}{\\begin{itembox} \\textbf{1.} \\end{itembox}}] %reponse1\n"),
            std::string::npos);
  EXPECT_EQ(answers(three[3]), (std::vector<int>{1, 2, 3}));

  // Even count: the box spreads under the full grid, in columns by count.
  struct Case {
    std::uint64_t n;
    // Both the font and the columns change between 8 and 10, which are neighbours among even
    // counts. The step from three to four columns lies somewhere after 10 and up to 16; these
    // cases do not fix where.
    std::string font, columns;
  } cases[] = {{4, "\\footnotesize", "{2}"}, {8, "\\footnotesize", "{2}"}, {10, "\\scriptsize", "{3}"},
               {16, "\\scriptsize", "{4}"}};
  for (const auto& c : cases) {
    auto p = pages(body(build(ModelKind::Revelation, c.n)));
    // An assertion and not an expectation, because p[c.n] is read below and would lie outside a
    // shorter vector.
    ASSERT_EQ(p.size(), 2 * c.n + 1);
    EXPECT_TRUE(p[0].ends_with("\\end{multicols}\n\\vspace{-0.85cm}\n\\noindent\\boiteQzeroFAwide"));
    EXPECT_NE(p[c.n].find("    \\noindent\\boiteZRAwide{\n       " + c.font +
                          "\n        \\setlength{\\multicolsep}{0pt}\\begin{multicols}" + c.columns + "\n"),
              std::string::npos)
        << c.n;
    // An even count has no groups of four: the last reveal carries every answer so far, 16 of them
    // for n = 16.
    EXPECT_EQ(answers(p[c.n]).size(), c.n);
    EXPECT_EQ(answers(p[1]).size(), 1u);
  }
}

TEST(ModelSlides, AnswerListColumnsAndPages) {
  struct Case {
    std::uint64_t n;
    // The counts sit on both sides of each switch: 6 is a plain list, 7 to 14 take two columns, 15
    // and above three, still three at 30.
    std::string columns;  // "" for none
  } cases[] = {{6, ""}, {7, "2"}, {14, "2"}, {15, "3"}, {30, "3"}};
  for (ModelKind kind : {ModelKind::Diaporama, ModelKind::Partage}) {
    for (const auto& c : cases) {
      const std::string doc = build(kind, c.n);
      // The \small prefix is needed in the searched text: the solution pages open a multicols of
      // their own, so a search for the bare environment would find one even where the answer list
      // has no columns.
      const std::string multicols = "        \\small\\setlength{\\multicolsep}{0pt}\\begin{multicols}{";
      if (c.columns.empty())
        EXPECT_EQ(doc.find(multicols), std::string::npos);
      else
        EXPECT_NE(doc.find(multicols + c.columns + "}\n        \\begin{itemize}[itemsep=0.3em]\n"), std::string::npos);
      // The opening brace and the word after it keep the macro's definition in the head out of the
      // count.
      EXPECT_EQ(count(doc, "\\diapoZRdet{Solution"), c.n);
    }
  }
  const std::string one = body(build(ModelKind::Diaporama, 1));
  // No \newpage stands between the timed slide and the answers, so pages() could not separate them
  // and the whole body is compared. LuaTeX keeps page attributes until they are set again, so they
  // are emptied before the answers' page.
  EXPECT_EQ(one,
            "\\ZRslide{Question 1 / 1 :}{\n          %question1\n}\n"
            "\\directlua{pdf.setpageattributes(\"\")}%\n\\noindent\\diapoZRA{\n"
            "        \\begin{itemize}[itemsep=0.3em]\n"
            "            \\item[\\raisebox{-0.1cm}{\\begin{itembox} \\textbf{1.} \\end{itembox}}] %reponse1\n"
            "        \\end{itemize}\n}\n\\newpage\n"
            "\\diapoZRdet{Solution d\\'etaill\\'ee de la question 1 :}{\n\n        %question1\n\n"
            "        \\tikz{\\draw[dashed, line width=1pt] (0,0) -- (\\linewidth,0);}\n\n"
            "        \\vspace{-0.25cm}\\setlength{\\columnseprule}{0.4pt}\\begin{multicols}{2}\n\n"
            "        %details1\n\n    \\end{multicols}\n}");
  auto shared = pages(body(build(ModelKind::Partage, 3)));
  // Three questions, one page of answers, three solutions: the answers are piece n, counted from
  // 0.
  ASSERT_EQ(shared.size(), 7u);
  EXPECT_EQ(shared[2], "\\noindent\\diapoZRQ{Question 3 / 3 :}{\n          %question3\n}");
  EXPECT_TRUE(shared[3].starts_with("\\noindent\\diapoZRA{\n"));
}

TEST(ModelQuestionnaire, TitleBoxesItemsAndAnswers) {
  const std::string title =
      "\\begin{center}\n    {\\LARGE\\bfseries Vivuzuzuz Adadi --- Questionnaire}\\\\[0.2cm]\n"
      "    {\\large Nom : \\dotfill\\quad Classe : \\dotfill\\quad Date : \\dotfill}\n\\end{center}\n\\vspace{0.3cm}\n";
  // Shared by both questionnaires, which differ only in how they set the questions. It reaches
  // into the first solution, so the checks below also fix the order of questions, answers and
  // solutions.
  const std::string answers2 =
      "\\newpage\n\\boiteZRRfull{\n    \\begin{itemize}[itemsep=0.5em]\n"
      "        \\item[\\raisebox{-0.1cm}{\\begin{itembox} \\textbf{1.} \\end{itembox}}] %reponse1\n"
      "        \\item[\\raisebox{-0.1cm}{\\begin{itembox} \\textbf{2.} \\end{itembox}}] %reponse2\n"
      "    \\end{itemize}\n}\n\n\\newpage\n\\boiteZRdet{Solution d\\'etaill\\'ee de la question 1 :}{";
  const std::string boxes = body(build(ModelKind::Questionnaire, 2));
  EXPECT_TRUE(boxes.starts_with(title + "\n\\boiteZRQfull{Question 1 :}{\n    %question1\n    \\par\\vspace{2.2cm}\n}\n\n"
                                        "\\boiteZRQfull{Question 2 :}{\n    %question2\n    \\par\\vspace{2.2cm}\n}\n\n" +
                                answers2))
      << boxes;
  // Solutions follow each other with a vertical space and no page break, so several can share a
  // page.
  EXPECT_NE(boxes.find("    \\end{multicols}\n}\n\n\\vspace{0.4cm}\n\n\\boiteZRdet{Solution d\\'etaill\\'ee de la question 2"),
            std::string::npos);
  const std::string items = body(build(ModelKind::QuestionnaireEnum, 2));
  EXPECT_TRUE(items.starts_with(title + "\n\\begin{tcbenumerate}\n    \\tcbitem %question1\n    \\par\\vspace{2.0cm}\n"
                                        "    \\tcbitem %question2\n    \\par\\vspace{2.0cm}\n\\end{tcbenumerate}\n\n" +
                                answers2))
      << items;
}

TEST(ModelCleanText, BlankLinesAndIndentation) {
  struct Case {
    // Line ends of all three styles become \n, runs of blank lines shrink to one, and blank lines
    // at either end go. Old indentation is dropped and replaced by two spaces per open
    // environment; an \end line steps back before it is written, so \item y sits at four spaces
    // and its \end at two. An \end without a \begin leaves the depth at zero.
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \n\t\n  \n", ""},
      {"a\r\n\r\n\r\nb\rc\n", "a\n\nb\nc"},
      {"\n\n\\begin{itemize}\n\\item x\n   \n\n\\begin{enumerate}\n\\item y\n\\end{enumerate}\n\\end{itemize}\n\n",
       "\\begin{itemize}\n  \\item x\n\n  \\begin{enumerate}\n    \\item y\n  \\end{enumerate}\n\\end{itemize}"},
      {"\\end{itemize}\nx", "\\end{itemize}\nx"},
      {"\\begin{center}x\\end{center}\ny", "\\begin{center}x\\end{center}\n  y"},
      {"    deeply indented", "deeply indented"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_latex_text(c.in), c.out) << c.in;
}

// The full stop after the number shows where a text ends, which the check for "E2.1" below depends
// on.
models::SingleQuestion q(std::size_t k) {
  const std::string s = std::to_string(k);
  return {"E" + s + ".", "R" + s + ".", "D" + s + ".", "", ""};
}

TEST(ModelSlots, EverySlotOfALargeLayoutGetsItsOwnQuestion) {
  const std::string model = build(ModelKind::Flashcards, 30);
  EXPECT_EQ(highest_slot_number(model), 30u);
  std::vector<models::SingleQuestion> thirty;
  for (std::size_t k = 1; k <= 30; ++k) thirty.push_back(q(k));
  const std::string filled = fill_all_question_slots(model, thirty);
  EXPECT_EQ(filled.find("%question"), std::string::npos);
  EXPECT_EQ(filled.find("%reponse"), std::string::npos);
  EXPECT_NE(filled.find("title=Question 21 :]\n    E21.\n"), std::string::npos);
  EXPECT_NE(filled.find("title=R\\'eponse 30 :]\n    {\\Large R30.}"), std::string::npos);
  // Filling %question2 inside %question21 would leave question 2's text followed by the stray
  // digit, "E2.1".
  EXPECT_EQ(filled.find("E2.1"), std::string::npos);

  // Fewer questions than slots: the slots past the list become empty texts.
  const std::string partial = fill_all_question_slots(build(ModelKind::Diaporama, 25), {q(1), q(2)});
  // Slot 21 has no question in a list of two: the slot goes and just its indentation stays, while
  // the title keeps its number and the total of 25.
  EXPECT_NE(partial.find("\\ZRslide{Question 21 / 25 :}{\n          \n}"), std::string::npos);
  EXPECT_NE(partial.find("\\ZRslide{Question 2 / 25 :}{\n          E2.\n}"), std::string::npos);
  EXPECT_EQ(partial.find("%details"), std::string::npos);

  struct Case {
    std::string text;
    // The highest number over the three slot names, read as decimal, so 012 is 12. A name without
    // digits counts as no slot, and the result is not capped at the 100 questions a model may
    // have.
    std::size_t highest;
  } cases[] = {{"", 0}, {"%question", 0}, {"%question7 %details100", 100}, {"%reponse012", 12}, {"%question123", 123}};
  for (const auto& c : cases) EXPECT_EQ(highest_slot_number(c.text), c.highest) << c.text;
}

}  // namespace
}  // namespace vz::latex
