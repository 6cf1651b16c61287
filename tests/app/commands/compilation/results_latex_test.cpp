// With real LuaLaTeX: the PNG pages of a compiled generated model, and the LuaLaTeX check.
#include <gtest/gtest.h>

#include <png.h>

#include <future>
#include <mutex>

#include "app/commands/compilation/pdf.hpp"
#include "app/commands/compilation/viewer.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/model_builder.hpp"
#include "core/util/process.hpp"
#include "tests/app/commands/compilation/harness.hpp"
#include "tests/support/support.hpp"


namespace vz::compilation {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct Png {
  int width = 0, height = 0;
  std::size_t dark = 0;  // pixels that are not near white
};

Png read_png(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.dark = static_cast<std::size_t>(std::count_if(px.begin(), px.end(), [](unsigned char c) { return c < 200; }));
  return out;
}

fs::path compile_generated(const fs::path& dir, latex::ModelKind kind, std::size_t n) {
  const fs::path resources = test::source_dir() / "resources";
  auto preamble = latex::extract_preamble(test::read_file(resources / "templates" / "modele_ZR.tex"));
  auto model = latex::build_model_document(kind, *preamble, n, 2, std::nullopt);
  std::vector<models::SingleQuestion> qs;
  for (std::size_t k = 1; k <= n; ++k) qs.push_back({"Question numero " + std::to_string(k), "R" + std::to_string(k), "D", "", ""});
  const fs::path tex = dir / "serie.tex";
  test::write_file(tex, latex::fill_all_question_slots(*model, qs));
  auto r = latex::compile_latex(latex::make_compiler_config(std::nullopt, resources, 240s), tex, dir, false);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return r ? r->pdf_path : fs::path();
}

class ResultsLatex : public testing::CommandHarness {
 protected:
  std::filesystem::path resource_dir() const override { return test::source_dir() / "resources"; }
};

TEST_F(ResultsLatex, PngPagesOfACompiledModel) {
  // Flash cards for nine questions: four A4 pages.
  const fs::path pdf = compile_generated(dir.path(), latex::ModelKind::Flashcards, 9);
  ASSERT_FALSE(pdf.empty());
  const fs::path out = dir / "images" / "serie";
  auto a = invoke("convert_pdf_to_png", {{"pdfPath", pdf.native()}, {"outputDir", out.native()}});
  ASSERT_TRUE(a.ok) << a.text();
  ASSERT_TRUE(a.value["success"].get<bool>()) << a.text();
  EXPECT_EQ(a.value["pageCount"], 4);
  ASSERT_EQ(a.value["images"].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const std::string path = a.value["images"][i].get<std::string>();
    EXPECT_EQ(path, fs::canonical(out / ("serie_page_" + std::to_string(i + 1) + ".png")).native());
    Png png = read_png(path);
    // A4 of LaTeX: 210 mm x 297 mm = 595.28 pt x 841.89 pt, i.e. 1240.2 x 1753.9 pixels, truncated.
    EXPECT_EQ(png.width, 1240);
    EXPECT_EQ(png.height, 1753);
    EXPECT_GT(png.dark, 1000u) << path;  // the card frames and texts are drawn
  }
  auto low = convert_pdf_to_png(pdf.native(), (dir / "72").native(), 72u);
  ASSERT_TRUE(low.has_value()) << low.error();
  Png small = read_png(low->images.at(0));
  EXPECT_EQ(std::make_pair(small.width, small.height), std::make_pair(595, 841));

  // Timed slides: one image per PDF page, 18 cm x 10.125 cm.
  test::TempDir slides;
  const fs::path slides_pdf = compile_generated(slides.path(), latex::ModelKind::Diaporama, 3);
  auto s = convert_pdf_to_png(slides_pdf.native(), std::nullopt, 150u);
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->page_count, 3u * 2 + 1 + 3);
  Png slide = read_png(s->images.at(0));
  EXPECT_NEAR(slide.width, 1063, 1);
  EXPECT_NEAR(slide.height, 598, 1);
  EXPECT_GT(slide.dark, 1000u);
}

TEST_F(ResultsLatex, LuaLatexCheck) {
  auto found = util::find_program("lualatex");
  ASSERT_TRUE(found) << "lualatex is needed by this test";
  test::write_file(dir / "lualatex", "#!/bin/sh\nexit 3\n");
  fs::permissions(dir / "lualatex", fs::perms::owner_all);
  struct Case {
    std::string path;
    bool command, ws;
  } cases[] = {
      {"", true, true},
      {"lualatex", true, true},
      {found->native(), true, true},
      {(dir / "absent" / "lualatex").native(), false, false},
      {(dir / "lualatex").native(), false, false},  // runs, but fails
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_lualatex(c.path), c.command) << c.path;
    auto a = invoke("check_lualatex", {{"path", c.path}});
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(a.value, c.command) << c.path;
    auto w = route("check_lualatex", {{"path", c.path}});
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(*w, c.ws) << c.path;
  }
  EXPECT_FALSE(invoke("check_lualatex", json::object()).ok);

  // Only a program named lualatex is ever run: the page is told so (it answers; it is not LuaLaTeX),
  // a remote client hears false.
  for (const std::string other : {"/bin/true", "/usr/bin/pdflatex"}) {
    auto refused = invoke("check_lualatex", {{"path", other}});
    EXPECT_FALSE(refused.ok) << other;
    EXPECT_EQ(refused.value, "Programme refusé : seul un exécutable nommé lualatex est accepté (" + other + ")");
    auto w = route("check_lualatex", {{"path", other}});
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(*w, false) << other;
  }

  // A LuaLaTeX that answers "--version" but stops at once on every document (as it does under a
  // locale that is not installed) is not reported as working: its own words are the answer.
  const fs::path refusing = dir / "refusing" / "lualatex";
  test::write_file(refusing, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'This is LuaHBTeX'; exit 0; }\n"
                             "echo 'Unable to read environment locale: exit now.' >&2\nexit 1\n");
  fs::permissions(refusing, fs::perms::owner_all);
  auto tested = check_lualatex(refusing.native());
  ASSERT_FALSE(tested.has_value());
  EXPECT_NE(tested.error().find("Unable to read environment locale: exit now."), std::string::npos) << tested.error();
  auto a = invoke("check_lualatex", {{"path", refusing.native()}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text().find("Unable to read environment locale"), std::string::npos) << a.text();
  // The remote method keeps its form: true or false, never an error.
  auto w = route("check_lualatex", {{"path", refusing.native()}});
  ASSERT_TRUE(w.has_value()) << w.error();
  EXPECT_EQ(*w, false);
}

}  // namespace
}  // namespace vz::compilation
