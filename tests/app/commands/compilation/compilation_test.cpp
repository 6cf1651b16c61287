// compile_question_set without a real LuaLaTeX: argument checks, folders, names and the
// missing-LuaLaTeX result.
#include <gtest/gtest.h>

#include "app/commands/compilation/compilation.hpp"
#include "tests/support/support.hpp"

namespace vz::compilation {
namespace {
namespace fs = std::filesystem;

// Runs compile_question_set inside a temporary folder with a LuaLaTeX path that leads nowhere, so
// each test sees what is decided and written before any PDF could exist. set_of makes the question
// sets, and the fixture's req() turns one into a complete request that a test then alters in one
// place. Bad arguments come back as the error of the expected, while a failed LuaLaTeX run comes
// back as a value with success false and its texts in errors. The last tests call the date, month
// folder and preview helpers directly, without the fixture.
models::QuestionSetDto set_of(std::string classe, std::string date, int n) {
  models::QuestionSetDto s{std::move(classe), std::move(date), {}};
  // Numbering starts at 1, so the last question of a set of five carries "Enonce 5", and tests
  // search for that text to know the whole set was written.
  for (int i = 1; i <= n; ++i)
    s.questions.push_back({"Theme " + std::to_string(i), "Enonce " + std::to_string(i), "R", "D", "", std::nullopt});
  return s;
}

class Compile : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so every test starts with an empty base
  // folder.
  test::TempDir dir;
  CompileQuestionSetRequest req(models::QuestionSetDto s) {
    CompileQuestionSetRequest r;
    r.question_set = std::move(s);
    r.generated_base = dir.path().native();
    r.lualatex_path = (dir / "absent" / "lualatex").native();  // LuaLaTeX "missing"
    return r;
  }
};

TEST_F(Compile, RefusedArguments) {
  const std::string traversal = "Chemin invalide : traversée de répertoire interdite";
  struct Case {
    std::string name;
    CompileQuestionSetRequest r;
    std::string error;
  };
  std::vector<Case> cases;
  // Each case starts again from this accepted request or from a fresh req(), so exactly one
  // argument is at fault and the expected text can only come from it.
  auto base_case = req(set_of("5A", "15_03_2025", 1));
  auto c = base_case;
  c.generated_base = "";
  cases.push_back({"empty base", c, "Chemin generated_base invalide: Chemin vide"});
  c = base_case;
  c.generated_base = dir.path().native() + "/a..b";
  cases.push_back({"dots in base", c, "Chemin generated_base invalide: " + traversal});
  for (std::string classe : {"../evil", "a/b", "..", "a\\b"}) {
    c = req(set_of(classe, "15_03_2025", 1));
    cases.push_back({"classe " + classe, c, traversal});
  }
  // A blank class would file the PDF as "ZR_<date>_.pdf" or in a folder " ".
  for (std::string classe : {"", " "}) {
    c = req(set_of(classe, "15_03_2025", 1));
    cases.push_back({"blank classe '" + classe + "'", c, "Nom de classe vide"});
  }
  // The bad part sits inside one of the three pieces between underscores: in the day for the first
  // date, in the year for the second.
  for (std::string date : {"x/../../y_03_2025", "15_03_/tmp"}) {
    c = req(set_of("5A", date, 1));
    cases.push_back({"date " + date, c, traversal});
  }
  // An empty override is refused as an empty path; it does not count as no override.
  for (std::string over : {"../x", "/tmp/x", "a/b", ""}) {
    c = base_case;
    c.override_filename = over;
    cases.push_back({"override " + over, c, over.empty() ? "Chemin vide" : traversal});
  }
  // Five questions against a model with slots 1 to 3: the request is refused rather than losing
  // questions 4 and 5.
  c = req(set_of("5A", "15_03_2025", 5));
  test::write_file(dir / "model.tex", "%question1 %question2 %question3");
  c.template_path = (dir / "model.tex").native();
  cases.push_back({"capacity", c,
                   "Le modèle sélectionné ne supporte que 3 question(s), mais la série en compte 5. Choisissez un "
                   "modèle compatible (capacité >= 5)."});
  for (auto& k : cases) {
    auto r = compile_question_set(k.r, dir.path());
    // The assertion must stop here, because reading error() of an expected that holds a value is
    // undefined.
    ASSERT_FALSE(r.has_value()) << k.name;
    EXPECT_EQ(r.error(), k.error) << k.name;
  }
  // Nothing was written outside the base.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
}

TEST_F(Compile, PlanningLevelCannotLeadOut) {
  // Joined to the base, the level ".." would name the parent of the base folder.
  test::write_file(dir / "planning.json", R"({"classes":{"5A":{"level":".."}}})");
  auto r = compile_question_set(req(set_of("5A", "15_03_2025", 1)), dir.path());
  // Either the planning file is not read as a planning document (the class folder is used) or its
  // level is refused; in no case does the compile leave the base.
  if (!r) {
    EXPECT_EQ(r.error(), "Chemin invalide : traversée de répertoire interdite");
  } else {
    EXPECT_TRUE(fs::exists(dir / "5A" / "tex" / "2025" / "03"));
  }
}

TEST_F(Compile, MissingLuaLatexGivesOneErrorAndKeepsTheTexFile) {
  auto r = compile_question_set(req(set_of("5A", "15_03_2025", 2)), dir.path());
  // A LuaLaTeX that cannot be run is not a refused argument: the call still succeeds and describes
  // the failure in its result.
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->pdf_path, std::nullopt);
  ASSERT_EQ(r->errors.size(), 1u);
  // One sentence that names the configured path.
  EXPECT_EQ(r->errors[0], "LuaLaTeX non trouvé : le chemin configuré " + (dir / "absent" / "lualatex").native() +
                              " ne répond pas, vérifiez que TeX Live ou MiKTeX est installé ou corrigez ce chemin dans "
                              "les paramètres.");
  ASSERT_EQ(r->parsed_errors.size(), 1u);
  EXPECT_EQ(r->parsed_errors[0].message, r->errors[0]);
  EXPECT_EQ(r->parsed_errors[0].context, std::nullopt);
  // The date 15_03_2025 gives the folders 2025 and 03, and the file name joins ZR, the date and
  // the class.
  fs::path tex = dir / "5A" / "tex" / "2025" / "03" / "ZR_15_03_2025_5A.tex";
  EXPECT_EQ(r->tex_path, tex.native());
  EXPECT_NE(test::read_file(tex).find("Enonce 2"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "5A" / "pdf" / "2025" / "03"));
  EXPECT_EQ(latex::to_ordered_json(*r).size(), 8u);
}

TEST_F(Compile, AStoredProgramOtherThanLualatexIsRefused) {
  // A path saved in the LaTeX settings that names another program: nothing runs, the user reads why.
  auto request = req(set_of("5A", "15_03_2025", 1));
  // The path is absolute and names a shell, so the refusal has to come from the file name and not
  // from a search that found nothing.
  request.lualatex_path = "/bin/sh";
  auto r = compile_question_set(request, dir.path());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->errors,
            std::vector<std::string>{"Programme refusé : seul un exécutable nommé lualatex est accepté (/bin/sh)"});
  ASSERT_EQ(r->parsed_errors.size(), 1u);
  EXPECT_EQ(r->parsed_errors[0].message, r->errors[0]);
}

TEST_F(Compile, UnreadableModelFallsBackAndSaysSo) {
  auto request = req(set_of("5A", "15_03_2025", 5));
  request.template_path = (dir / "absent.tex").native();
  auto r = compile_question_set(request, dir.path());
  ASSERT_TRUE(r.has_value()) << r.error();
  // The first error is the LuaLaTeX one that req() brings about, the second tells of the replaced
  // model.
  ASSERT_EQ(r->errors.size(), 2u);
  EXPECT_EQ(r->errors[1], "Modèle illisible, document par défaut utilisé : " + (dir / "absent.tex").native());
  // The built-in document, with every question of the set.
  const std::string tex = test::read_file(dir / "5A" / "tex" / "2025" / "03" / "ZR_15_03_2025_5A.tex");
  EXPECT_NE(tex.find("\\begin{questionbox}[Question 5 - Theme 5]\nEnonce 5\n"), std::string::npos);
}

TEST(FolderDate, Rules) {
  struct Case {
    std::string date;
    std::int32_t year;
    std::uint32_t month;
  };
  // Parts that are not numbers fall back one by one: "xx" gives month 1 and keeps 2025, "abcd"
  // gives year 2026 and keeps month 3. Signs are read as part of the number.
  for (const auto& c : std::vector<Case>{{"15_03_2025", 2025, 3}, {"1_3_2025", 2025, 3}, {"15_xx_2025", 2025, 1},
                                         {"15_03_abcd", 2026, 3}, {"15_+11_-5", -5, 11}}) {
    auto d = folder_date(c.date);
    EXPECT_EQ(d.year, c.year) << c.date;
    EXPECT_EQ(d.month, c.month) << c.date;
  }
  EXPECT_GE(folder_date("2025-03-15").year, 2025);
  EXPECT_EQ(month_folder(3), "03");
  // Padding fills up to two digits and never cuts a longer number.
  EXPECT_EQ(month_folder(123), "123");
}

TEST(PreviewLatex, BuiltInDocumentOfTheFirstTwenty) {
  // Twenty-five questions go past the limit of twenty, so both sides of the cut can be looked for.
  auto s = set_of("5A", "15_03_2025", 25);
  auto text = preview_latex(s, HeaderList{std::string("\\usepackage{a}"), std::nullopt});
  EXPECT_NE(text.find("\\usepackage{a}\n"), std::string::npos);
  EXPECT_NE(text.find("Enonce 3"), std::string::npos);
  EXPECT_NE(text.find("Enonce 20\n"), std::string::npos);  // one block per question, at most twenty
  EXPECT_EQ(text.find("Enonce 21"), std::string::npos);
  EXPECT_NE(preview_latex(s, std::nullopt).find("\\geometry{margin=2cm}\n\n\n"), std::string::npos);
}

}  // namespace
}  // namespace vz::compilation
