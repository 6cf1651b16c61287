// Template previews compiled with the real LuaLaTeX: every template of the fixture bank, a batch
// with its progress events, and the preview status afterwards.
#include "tests/app/commands/templates/harness.hpp"
#include "tests/support/pdf_info.hpp"
#include "core/util/path_check.hpp"

namespace vz::test {
namespace {

using PreviewLatex = TemplatesHarness;

// Directory iteration has no guaranteed order, so the paths are sorted to give the tests the same
// first template and the same sequence on each run.
std::vector<fs::path> bank_templates(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".sty") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PreviewLatex, EveryBankTemplateCompilesInTheBuiltInDocument) {
  copy_bank();
  const fs::path previews = root / "generated" / "previews";
  auto templates = bank_templates(inputs);
  ASSERT_FALSE(templates.empty());
  for (const auto& t : templates) {
    json r = ok("compile_template_preview",
                {{"path", t.native()}, {"outputDir", previews.native()}, {"twoPassEnvironments", {"tikzpicture"}}});
    // get<bool>() throws on another type, so the type is asserted first and a wrong answer is
    // printed instead.
    ASSERT_TRUE(r["success"].is_boolean()) << r.dump();
    EXPECT_TRUE(r["success"].get<bool>()) << t << "\n" << r["errors"].dump(2) << "\n" << r["parsedErrors"].dump(2);
    // Computes the expected place independently of the answer: inputs/5eme/Fractions/addition.sty
    // leads to previews/5eme/Fractions/addition/preview_addition.pdf.
    const fs::path folder = templates::preview_folder(t, previews);
    const fs::path pdf = folder / ("preview_" + t.stem().string() + ".pdf");
    EXPECT_EQ(r["pdfPath"], pdf.native());
    // The size floor rules out an empty file or a stub left by a run that stopped early.
    EXPECT_GT(fs::file_size(pdf), 1000u) << pdf;
    EXPECT_TRUE(r["log"].is_null());
  }
  // The preview's answer box reads its title with its accent.
  const fs::path first = templates::preview_folder(templates[0], previews) / ("preview_" + templates[0].stem().string() + ".pdf");
  const std::string text = pdf_text(first);
  EXPECT_NE(text.find("Réponses :"), std::string::npos) << text;
  // Searching for the unaccented spelling as well catches a title that lost its accent somewhere
  // in the document.
  EXPECT_EQ(text.find("Reponses"), std::string::npos) << text;
}

// A template of a bank copied from Windows (its folder and its text in Windows-1252) compiles through
// the path the list gives, and its PDF reads its accents.
TEST_F(PreviewLatex, ATemplateNamedOnWindowsCompilesThroughItsListedPath) {
  // The folder name, the file name and the text below are all in Windows-1252, so the whole path
  // from listing to PDF has to cope with it.
  const fs::path folder = inputs / "5eme" / "Th\xe8me";
  write_file(folder / "p\xe9rim\xe8tre.sty",
             "5\n%%\n\\def\\a{2<=x<9 int}\n%%\n%court\nP\xe9rim\xe8tre d'un carr\xe9 de c\xf4t\xe9 $\\a$\n%%\n%help\n"
             "%%\n%qcm\n%%\n$4\\times\\a$\n%%\nP\xe9rim\xe8tres");
  json listed = ok("list_templates", {{"folder", inputs.native()}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["relativePath"], "5eme/Th\xc3\xa8me/p\xc3\xa9rim\xc3\xa8tre.sty");
  json r = ok("compile_template_preview", {{"path", listed[0]["path"]}, {"outputDir", (root / "previews").native()}});
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump(2);
  // The answer holds the path as text, which may differ from the bytes on disk. It is turned back
  // into a usable path before the PDF is read.
  auto pdf = util::validate_path_string(r["pdfPath"].get<std::string>());
  ASSERT_TRUE(pdf);
  const std::string text = pdf_text(*pdf);
  // The source has a straight apostrophe, but TeX sets it as the curly one, E2 80 99 in UTF-8, so
  // the search uses that form.
  EXPECT_NE(text.find("P\xc3\xa9rim\xc3\xa8tre d\xe2\x80\x99un carr\xc3\xa9"), std::string::npos) << text;
}

TEST_F(PreviewLatex, ModelWithSeveralSlotsCompiles) {
  copy_bank();
  // A preview model of three slots in the workspace's models folder.
  write_file(root / "resources" / "templates" / "Modele_Preview_Template.tex",
             "\\documentclass{article}\n\\usepackage{lumidexZR}\n%stylesIci\n\\begin{document}\n%metadata\n"
             "Th\\`eme : %theme%\n\n\\boiteZRQ{1}{\n%question1\n}\n\\boiteZRQ{2}{\n%question2\n}\n"
             "\\boiteZRQ{3}{\n%question3\n}\n\\boiteZRA{\n%reponse1\n\n%reponse2\n}\n\\end{document}\n");
  const fs::path t = inputs / "5eme" / "Fractions" / "addition.sty";
  json r = ok("compile_template_preview", {{"path", t.native()}, {"outputDir", (root / "previews").native()}});
  EXPECT_TRUE(r["success"].get<bool>()) << r.dump(2);
  // The model has three question slots, so the document must contain a third version. It has two
  // answer slots, which shows that the two numbers need not agree.
  const std::string tex = read_file(root / "previews" / "5eme" / "Fractions" / "addition" / "preview_addition.tex");
  EXPECT_NE(tex.find("%version 3 - Court"), std::string::npos);
  EXPECT_NE(tex.find("% Theme: Fractions"), std::string::npos);
}

TEST_F(PreviewLatex, BatchOfTwelveReportsEachResultAndTheStatusFindsThem) {
  copy_bank();
  // The bank is listed before the copies are made, so they are not picked up as sources
  // themselves.
  auto bank = bank_templates(inputs);
  std::vector<std::string> paths;
  // Goes round the bank until twelve copies exist. With five templates, i = 5 returns to the first
  // one and adds the suffix "_5". The index keeps the stems distinct, which gives each copy its
  // own preview folder and its own status text.
  for (int i = 0; paths.size() < 12; ++i) {
    const fs::path& src = bank[i % bank.size()];
    const fs::path copy = src.parent_path() / (src.stem().string() + "_" + std::to_string(i) + ".sty");
    fs::copy_file(src, copy);
    paths.push_back(copy.native());
  }
  const fs::path previews = root / "generated" / "previews";
  // The listener must be in place before the batch starts, or the first events would be missed.
  auto progress = record("batch-preview-progress");
  json report = ok("batch_compile_template_previews",
                   {{"paths", paths}, {"outputDir", previews.native()}, {"concurrency", 4}});
  EXPECT_EQ(report["total"], 12);
  EXPECT_EQ(report["success"], 12) << report.dump(2);
  EXPECT_EQ(report["failed"], 0);
  ASSERT_EQ(report["results"].size(), 12u);

  auto events = progress->take();
  ASSERT_EQ(events.size(), 12u);
  std::set<std::string> statuses;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The counter has to run from 1 to 12 in the order of the events, although up to four previews
    // run at once.
    EXPECT_EQ(events[i].second["current"], i + 1);
    EXPECT_EQ(events[i].second["total"], 12);
    // Which template finishes first is not fixed, so the statuses are collected in a set and
    // looked up by name later.
    statuses.insert(events[i].second["status"]);
  }
  for (std::size_t i = 0; i < 12; ++i) {
    const json& item = report["results"][i];
    const fs::path p = paths[i];
    // Unlike the events, the results follow the order of the input paths.
    EXPECT_EQ(item["path"], paths[i]);
    EXPECT_EQ(item["name"], p.stem().string());
    EXPECT_TRUE(item["success"].get<bool>()) << item.dump();
    EXPECT_FALSE(item.contains("error"));
    EXPECT_TRUE(fs::exists(item["pdfPath"].get<std::string>()));
    EXPECT_EQ(statuses.count(p.stem().string() + " (OK)"), 1u);

    // The status command must find the same PDF on its own, from the template path and the
    // previews folder.
    json status = ok("check_template_preview",
                     {{"templateStem", p.stem().string()}, {"previewsDir", previews.native()}, {"templatePath", paths[i]}});
    EXPECT_TRUE(status["hasPreview"].get<bool>());
    EXPECT_EQ(status["pdfPath"], item["pdfPath"]);
  }
}

}  // namespace
}  // namespace vz::test
