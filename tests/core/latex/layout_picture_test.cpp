// The layouts' pictures drawn from their models: the sheet's shape and colour, one box per question
// of the first page in its columns, the countdown bar of a timed layout.
#include "core/latex/layout_picture.hpp"

#include <gtest/gtest.h>

#include "core/latex/model_builder.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace vz::latex;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LayoutPicture, TheFirstPageOfEachLayoutsModel) {
  const auto source = vz::test::source_dir();
  const std::string base = vz::test::read_file(source / "resources/templates/modele_ZR.tex");
  const std::string colours = vz::test::read_file(source / "resources/texmf/lumidexZR.sty");
  const std::string preamble = extract_preamble(base).value();
  struct Case {
    std::string id;
    std::size_t boxes;
    std::string sheet;  // the sheet's rect: its size in the picture
    std::string page;   // its colour
    std::string box_x;  // where the second box starts: beside the first (two columns) or under it
  } cases[] = {
      {"classic", 3, "width=\"296\" height=\"143.1\"", "#1f5496", "x=\"162.1\""},
      {"revelation", 4, "width=\"296\" height=\"214.6\"", "#1f5496", "x=\"163.2\""},
      {"diaporama", 1, "width=\"296\" height=\"166.5\"", "#1f5496", ""},
      {"partage", 1, "width=\"296\" height=\"166.5\"", "#1f5496", ""},
      {"questionnaire", 4, "width=\"152.7\" height=\"216\"", "#ffffff", ""},
      {"questionnaire_enum", 4, "width=\"152.7\" height=\"216\"", "#ffffff", ""},
      {"flashcards", 4, "width=\"152.7\" height=\"216\"", "#ffffff", "x=\"162.3\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const LayoutKind* row = nullptr;
    for (const auto& r : layout_kinds())
      if (r.id == c.id) row = &r;
    ASSERT_NE(row, nullptr);
    const std::string model = row->generated ? build_model_document(*row->generated, preamble, 4, 20, std::nullopt).value() : base;
    const std::string svg = model_picture_svg(model, row->timer, colours);
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"240\"")) << svg;
    EXPECT_EQ(count(svg, "fill=\"#ffffff\" stroke=\"#1f5496\""), c.boxes) << svg;
    EXPECT_NE(svg.find(c.sheet + " fill=\"" + c.page + "\""), std::string::npos) << svg;
    EXPECT_EQ(count(svg, "fill=\"#f25c26\""), row->timer ? 1u : 0u) << svg;
    if (!c.box_x.empty()) EXPECT_NE(svg.find(c.box_x), std::string::npos) << svg;
  }
}

// A teacher's preamble that sets its own colours is drawn in them; a colour defined nowhere is grey.
TEST(LayoutPicture, ColoursOfTheModelFirst) {
  const std::string model =
      "\\documentclass{article}\n\\definecolor{customBackground}{HTML}{A0B1C2}\n\\geometry{a4paper}\n"
      "\\begin{document}\n\\pagecolor{fond}\n\\boiteZRQfull{Q}{%question1}\n\\newpage\n%question2\n\\end{document}\n";
  const std::string svg = model_picture_svg(model, false, "\\providecolor{customBackground}{RGB}{31,84,150}");
  EXPECT_EQ(count(svg, "stroke=\"#a0b1c2\""), 1u) << svg;  // one question on the first page
  EXPECT_NE(svg.find("fill=\"#808080\"/>"), std::string::npos) << svg;
}

}  // namespace
