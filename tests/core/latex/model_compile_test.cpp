// Generated models of the six layouts, built from the base model's preamble, filled and compiled
// with real LuaLaTeX and our packages; the page counts follow each layout's rule.
#include <gtest/gtest.h>

#include <algorithm>

#include <poppler-document.h>
#include <poppler-page.h>

#include "core/latex/assembly.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/model_builder.hpp"
#include "core/latex/model_catalogue.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kSeconds = 2;  // two timer pages per question keep the slides short

std::vector<models::SingleQuestion> questions(std::size_t n) {
  std::vector<models::SingleQuestion> out;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string s = std::to_string(k);
    out.push_back({"Enonce Q" + s + " : calculer $\\dfrac{" + s + "}{3}+1$.", "Rep" + s,
                   "Detail D" + s + " : on ajoute $\\frac{3}{3}$.", "Theme", ""});
  }
  return out;
}

struct Pdf {
  std::unique_ptr<poppler::document> doc;
  int pages() const { return doc ? doc->pages() : -1; }
  std::string text(int i) const {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    if (!p) return {};
    auto bytes = p->text().to_utf8();
    return std::string(bytes.begin(), bytes.end());
  }
  // The first page whose text holds `needle`, -1 when none.
  int page_of(const std::string& needle) const {
    for (int i = 0; i < pages(); ++i)
      if (text(i).find(needle) != std::string::npos) return i;
    return -1;
  }
};

// Builds the model of `kind` for n questions, fills it with `filled` questions and compiles it.
Pdf compile_model(const fs::path& dir, ModelKind kind, std::size_t n, std::size_t filled) {
  const fs::path resources = test::source_dir() / "resources";
  auto preamble = extract_preamble(test::read_file(resources / "templates" / "modele_ZR.tex"));
  EXPECT_TRUE(preamble.has_value());
  auto model = build_model_document(kind, *preamble, n, kSeconds, std::nullopt);
  EXPECT_TRUE(model.has_value()) << model.error();
  const fs::path tex = dir / (std::string(model_kind_name(kind)) + "_" + std::to_string(n) + ".tex");
  test::write_file(tex, fill_all_question_slots(*model, questions(filled)));
  auto r = compile_latex(make_compiler_config(std::nullopt, resources, 240s), tex, dir, false);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  if (!r) return {};
  // LuaLaTeX in non-stop mode writes a PDF past most errors: the log must hold none.
  const std::string log = test::read_file(fs::path(tex).replace_extension(".log"));
  EXPECT_EQ(log.find("\n! "), std::string::npos) << log.substr(log.find("\n! ") == std::string::npos ? 0 : log.find("\n! "), 600);
  return {std::unique_ptr<poppler::document>(poppler::document::load_from_file(r->pdf_path.native()))};
}

class ModelCompile : public ::testing::TestWithParam<std::tuple<ModelKind, std::size_t>> {
 protected:
  test::TempDir dir;
};

TEST_P(ModelCompile, PagesFollowTheLayout) {
  const auto [kind, n] = GetParam();
  const int N = static_cast<int>(n);
  Pdf pdf = compile_model(dir.path(), kind, n, n);
  ASSERT_TRUE(pdf.doc);
  switch (kind) {
    case ModelKind::Revelation:   // a page per revealed answer after the empty one, a page per solution
    case ModelKind::Partage:      // a page per question, the answers, a page per solution
      EXPECT_EQ(pdf.pages(), 2 * N + 1);
      break;
    case ModelKind::Diaporama:    // a page per timer step and question, the answers, a page per solution
      EXPECT_EQ(pdf.pages(), N * static_cast<int>(kSeconds) + 1 + N);
      break;
    case ModelKind::Flashcards:   // a front and a back per group of eight
      EXPECT_EQ(pdf.pages(), 2 * ((N + 7) / 8));
      break;
    case ModelKind::Questionnaire:
    case ModelKind::QuestionnaireEnum: {
      // The questions fill the first pages, the answers start a page of their own, the
      // solutions follow from the next page on.
      const int last_question = pdf.page_of("Enonce Q" + std::to_string(N) + " ");
      const int answers = pdf.page_of("Rep1");
      ASSERT_GE(last_question, 0);
      EXPECT_EQ(answers, last_question + 1);
      EXPECT_EQ(pdf.page_of("Detail D1 "), answers + 1);
      EXPECT_GE(pdf.pages(), answers + 2);
      break;
    }
  }
  // Every statement, answer and details text made it into the document.
  std::string all;
  for (int i = 0; i < pdf.pages(); ++i) all += pdf.text(i);
  for (int k = 1; k <= N; ++k) {
    const std::string s = std::to_string(k);
    EXPECT_NE(all.find("Enonce Q" + s + " "), std::string::npos) << s;
    EXPECT_NE(all.find("Rep" + s), std::string::npos) << s;
    if (kind != ModelKind::Flashcards) EXPECT_NE(all.find("Detail D" + s + " "), std::string::npos) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelCompile,
                         ::testing::Combine(::testing::ValuesIn(generated_model_kinds()),
                                            ::testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{7},
                                                              std::size_t{20})),
                         [](const auto& info) {
                           return std::string(model_kind_name(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Layouts of more than 20 questions: every slot gets its own question, also past the twentieth.
TEST(ModelCompileBeyondTwenty, FlashcardsOfThirtyShowEachQuestionOnItsCard) {
  test::TempDir dir;
  Pdf pdf = compile_model(dir.path(), ModelKind::Flashcards, 30, 30);
  ASSERT_TRUE(pdf.doc);
  EXPECT_EQ(pdf.pages(), 8);
  // Questions 17 to 24 on the fifth page (third front), their answers behind them.
  for (int k : {21, 22, 24}) {
    EXPECT_EQ(pdf.page_of("Enonce Q" + std::to_string(k) + " "), 4) << k;
    EXPECT_EQ(pdf.page_of("Rep" + std::to_string(k)), 5) << k;
  }
  EXPECT_EQ(pdf.page_of("Enonce Q2 : calculer 213"), -1);  // never question 2 followed by a digit
}

// A question set keeps at most 20 questions: in a larger layout the slots past them stay empty
// and the document still compiles (an unfilled answer slot would comment out its closing brace).
TEST(ModelCompileBeyondTwenty, QuestionSetOfTwentyInAThirtyCardModel) {
  test::TempDir dir;
  const fs::path resources = test::source_dir() / "resources";
  auto model = build_model_document(ModelKind::Flashcards,
                                    *extract_preamble(test::read_file(resources / "templates" / "modele_ZR.tex")), 30,
                                    20, std::nullopt);
  models::QuestionSet set;
  set.classe = "5A";
  set.date = "15_03_2025";
  set.questions = questions(20);
  const fs::path tex = dir / "serie.tex";
  test::write_file(tex, build_question_set_document(set, *model, {}, "", std::nullopt, std::nullopt));
  EXPECT_EQ(test::read_file(tex).find("%reponse2"), std::string::npos);
  auto r = compile_latex(make_compiler_config(std::nullopt, resources, 240s), tex, dir.path(), false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string log = test::read_file(dir / "serie.log");
  EXPECT_EQ(log.find("\n! "), std::string::npos) << log.substr(log.find("\n! ") == std::string::npos ? 0 : log.find("\n! "), 600);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(r->pdf_path.native()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), 8);
}

// A blank or white-space-only line inside a statement, an answer or the details (a paragraph of
// the teacher's, or a template without variables) compiles in the built-in document and in every
// layout, and each text is printed once.
class BlankLines : public ::testing::TestWithParam<std::optional<ModelKind>> {
 protected:
  test::TempDir dir;
};

TEST_P(BlankLines, CompileInEveryLayout) {
  const fs::path resources = test::source_dir() / "resources";
  std::optional<std::string> model;
  if (GetParam()) {
    model = build_model_document(*GetParam(), *extract_preamble(test::read_file(resources / "templates" / "modele_ZR.tex")),
                                 3, kSeconds, std::nullopt)
                .value();
  }
  models::QuestionSet set;
  set.classe = "5A";
  set.date = "15_03_2025";
  for (int k = 1; k <= 3; ++k) {
    const std::string s = std::to_string(k);
    set.questions.push_back({"%version 1 - Court\n\t\n\tEnonce" + s + "A\n\nEnonce" + s + "B",
                             "Rep" + s + "A \n \t \nRep" + s + "B",
                             "%version 1 - A completer\n\t\n\tPropriete" + s + "A\n\n  \nPropriete" + s + "B", "Theme",
                             ""});
  }
  const fs::path tex = dir / "serie.tex";
  test::write_file(tex, model ? build_question_set_document(set, *model, {}, "", std::nullopt, std::nullopt)
                              : build_default_question_document(set, std::nullopt, ""));
  auto r = compile_latex(make_compiler_config(std::nullopt, resources, 240s), tex, dir.path(), false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string log = test::read_file(dir / "serie.log");
  EXPECT_EQ(log.find("\n! "), std::string::npos) << log.substr(log.find("\n! ") == std::string::npos ? 0 : log.find("\n! "), 600);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(r->pdf_path.native()));
  ASSERT_TRUE(doc);
  Pdf pdf{std::move(doc)};
  std::string all;
  for (int i = 0; i < pdf.pages(); ++i) all += pdf.text(i);
  auto count = [&](const std::string& needle) {
    int n = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  };
  for (int k = 1; k <= 3; ++k) {
    const std::string s = std::to_string(k);
    for (const auto& piece : {"Enonce" + s + "A", "Enonce" + s + "B", "Rep" + s + "A", "Rep" + s + "B"})
      EXPECT_GE(count(piece), 1) << piece;
    if (GetParam() != ModelKind::Flashcards)
      for (const auto& piece : {"Propriete" + s + "A", "Propriete" + s + "B"}) EXPECT_EQ(count(piece), 1) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BlankLines,
                         ::testing::Values(std::nullopt, ModelKind::Revelation, ModelKind::Partage, ModelKind::Diaporama,
                                           ModelKind::Flashcards, ModelKind::Questionnaire, ModelKind::QuestionnaireEnum),
                         [](const auto& info) {
                           return info.param ? std::string(model_kind_name(*info.param)) : std::string("builtin");
                         });

// The shipped models a teacher compiles, as the program fills them: each reveal step shows what its
// box holds (an even count: every answer so far; an odd count: the current group of up to four),
// every answer, a fraction included, lies inside its box below the "Réponses" bar, and French text
// prints.
struct ShippedCase {
  std::string file;  // under resources/templates; empty: the program's built-in document
  std::size_t n;
};

std::vector<ShippedCase> shipped_cases() {
  std::vector<ShippedCase> out{{"modele_ZR.tex", 3}, {"", 5}};
  for (std::uint64_t n : kShippedModelSizes) out.push_back({shipped_model_file_name(ModelKind::Revelation, n), n});
  return out;
}

class ShippedAnswers : public ::testing::TestWithParam<ShippedCase> {
 protected:
  test::TempDir dir;
};

std::string pdftotext(const fs::path& pdf, int page) {
  const fs::path out = fs::path(pdf).replace_extension(".txt");
  const std::string p = std::to_string(page + 1);
  const std::string pages = page < 0 ? "" : "-f " + p + " -l " + p + " ";
  const std::string cmd = "pdftotext " + pages + "'" + pdf.string() + "' '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return test::read_file(out);
}

struct Word {
  std::string text;
  double left, top, bottom;
};

std::vector<Word> words_of(const poppler::document& pdf, int index) {
  std::unique_ptr<poppler::page> page(pdf.create_page(index));
  std::vector<Word> out;
  if (!page) return out;
  for (const auto& box : page->text_list()) {
    auto bytes = box.text().to_utf8();
    const auto b = box.bbox();
    out.push_back({std::string(bytes.begin(), bytes.end()), b.x(), b.y(), b.y() + b.height()});
  }
  return out;
}

// The reveal pages worth a look and the answers each shows: for an odd count the last page of each
// group of four and the last page; for an even count the last page.
std::vector<std::pair<int, std::vector<std::size_t>>> reveal_checks(std::size_t n) {
  std::vector<std::pair<int, std::vector<std::size_t>>> out;
  auto shown = [&](std::size_t i) {
    std::vector<std::size_t> v;
    for (std::size_t k = n % 2 == 0 ? 1 : 4 * ((i - 1) / 4) + 1; k <= i; ++k) v.push_back(k);
    return v;
  };
  if (n % 2 == 1)
    for (std::size_t i = 4; i < n; i += 4) out.push_back({static_cast<int>(i), shown(i)});
  out.push_back({static_cast<int>(n), shown(n)});
  return out;
}

TEST_P(ShippedAnswers, EachRevealShowsItsAnswersInsideTheBox) {
  const ShippedCase c = GetParam();
  const fs::path resources = test::source_dir() / "resources";
  models::QuestionSet set;
  set.classe = "6A";
  set.date = "15_03_2026";
  for (std::size_t k = 1; k <= c.n; ++k) {
    const std::string s = std::to_string(k);
    set.questions.push_back({"Combien coûte l'œuf n°" + s + " ?",
                             "Rep" + s + " : " + s + " € « oui » $\\dfrac{1}{" + std::to_string(k + 1) + "}$", "",
                             "Prix", ""});
  }
  const fs::path tex = dir.path() / "serie.tex";
  const std::string doc =
      c.file.empty() ? build_default_question_document(set, std::nullopt, "")
                     : build_question_set_document(set, test::read_file(resources / "templates" / c.file), {}, "", std::nullopt,
                                                   std::nullopt);
  test::write_file(tex, doc);
  auto r = compile_latex(make_compiler_config(std::nullopt, resources, 240s), tex, dir.path(), false);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string log = test::read_file(dir.path() / "serie.log");
  EXPECT_EQ(log.find("Missing character"), std::string::npos) << c.file;
  EXPECT_EQ(log.find("\n! "), std::string::npos) << c.file;

  if (c.file.empty()) {
    const std::string text = pdftotext(r->pdf_path, -1);
    for (std::size_t k = 1; k <= c.n; ++k)
      EXPECT_NE(text.find("Rep" + std::to_string(k) + " : " + std::to_string(k) + " €"), std::string::npos) << k;
    return;
  }
  EXPECT_NE(pdftotext(r->pdf_path, 0).find("l’œuf"), std::string::npos);
  const bool wide = c.file != "modele_ZR.tex" && c.n % 2 == 0;
  const double box_height = (wide ? 4.0 : 3.9) * 72.0 / 2.54;  // the answers box, in points
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(r->pdf_path.native()));
  ASSERT_TRUE(pdf);
  // The base model shows its three answers at once, on its second page.
  const auto checks = c.file == "modele_ZR.tex" ? decltype(reveal_checks(3)){{1, {1, 2, 3}}} : reveal_checks(c.n);
  for (const auto& [page, expected] : checks) {
    SCOPED_TRACE(c.file + " page " + std::to_string(page + 1));
    const std::string text = pdftotext(r->pdf_path, page);
    EXPECT_NE(text.find("« oui »"), std::string::npos) << text;
    const auto words = words_of(*pdf, page);
    double bar_top = -1, bar_bottom = -1, bar_left = -1;
    for (const auto& w : words)
      if (w.text.starts_with("Réponses")) bar_top = w.top, bar_bottom = w.bottom, bar_left = w.left;
    ASSERT_GE(bar_top, 0);
    for (std::size_t k = 1; k <= c.n; ++k) {
      const std::string label = "Rep" + std::to_string(k);
      const bool wanted = std::find(expected.begin(), expected.end(), k) != expected.end();
      auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == label; });
      ASSERT_EQ(it != words.end(), wanted) << label << "\n" << text;
      if (!wanted) continue;
      EXPECT_GE(it->top, bar_bottom) << label;  // below the bar
    }
    // Nothing of the answers (their fractions included) runs past the box's bottom edge; an odd
    // count's box is the grid's last cell, beside the last question card.
    const double box_left = wide ? 0 : bar_left - 20;
    for (const auto& w : words)
      if (w.left >= box_left && w.top >= bar_bottom && w.top < bar_top + box_height)
        EXPECT_LE(w.bottom, bar_top + box_height) << w.text;
    const std::size_t last = expected.back();
    auto denominator = std::find_if(words.begin(), words.end(), [&](const Word& w) {
      return w.text == std::to_string(last + 1) && w.top > bar_bottom && w.left >= box_left;
    });
    ASSERT_NE(denominator, words.end()) << "fraction of answer " << last;
    EXPECT_LE(denominator->bottom, bar_top + box_height) << "fraction of answer " << last;
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedAnswers, ::testing::ValuesIn(shipped_cases()), [](const auto& info) {
  std::string name = info.param.file.empty() ? std::string("built_in") : info.param.file.substr(0, info.param.file.size() - 4);
  return name;
});


// The fonts of the shipped models and of the built-in document are all in the shared cache once the
// warm-up has run: a compile builds none of its own (each would cost a fraction of a second, for a
// file thrown away with the run). One fresh cache; any font one document builds fails the test.
TEST(ShippedFonts, AfterTheWarmUpNoShippedDocumentBuildsAFont) {
  test::TempDir dir;
  test::ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const fs::path resources = test::source_dir() / "resources";
  models::QuestionSet set;
  set.classe = "6A";
  set.date = "15_03_2026";
  for (int k = 1; k <= 5; ++k)
    set.questions.push_back({"Combien font $\\dfrac{1}{" + std::to_string(k) + "}$ ?", "Rep", "Details", "Prix", ""});
  std::vector<std::pair<std::string, std::string>> docs{{"built-in", build_default_question_document(set, std::nullopt, "")}};
  std::vector<std::string> files{"modele_ZR.tex"};
  for (ModelKind kind : generated_model_kinds()) files.push_back(shipped_model_file_name(kind, 5));
  for (const auto& f : files)
    docs.emplace_back(f, build_question_set_document(set, test::read_file(resources / "templates" / f), {}, "",
                                                     std::nullopt, std::nullopt));
  // The warm-up (in the background from the first compile on) has ended.
  warm_font_cache(make_compiler_config(std::nullopt, resources, 240s));
  std::vector<std::string> built;
  for (const auto& [name, doc] : docs) {
    const fs::path tex = dir.path() / "serie.tex";
    test::write_file(tex, doc);
    auto r = compile_latex(make_compiler_config(std::nullopt, resources, 240s), tex, dir.path(), false);
    ASSERT_TRUE(r.has_value()) << name << ": " << r.error().text();
    for (const auto& font : r->built_fonts) built.push_back(name + ": " + font);
  }
  EXPECT_EQ(built, std::vector<std::string>{});
  wait_for_font_learning();
}

}  // namespace
}  // namespace vz::latex
