// The models shipped in resources/templates are the model builder's output (the build writes them:
// app/generate), and the model listing reports each one with its layout and capacity.
#include "core/latex/model_catalogue.hpp"

#include <gtest/gtest.h>

#include "core/latex/assembly.hpp"
#include "core/latex/model_layout.hpp"
#include "core/latex/substitution.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;

TEST(ShippedModels, EachFileIsTheBuildersOutput) {
  const fs::path folder = test::source_dir() / "resources" / "templates";
  const std::string base = test::read_file(folder / "modele_ZR.tex");
  std::size_t files = 0;
  for (ModelKind kind : kAllModelKinds) {
    for (std::uint64_t n : kShippedModelSizes) {
      const std::string name = shipped_model_file_name(kind, n);
      auto text = shipped_model_text(kind, n, base);
      ASSERT_TRUE(text.has_value()) << name << ": " << text.error();
      ASSERT_TRUE(fs::exists(folder / name)) << name << " is missing: build the program to write it";
      EXPECT_EQ(test::read_file(folder / name), *text) << name << " differs from the builder's output";
      // What the listing reports: the layout the model declares, renamed or not, with its row's
      // timer, the capacity from the slots.
      const std::string stem = name.substr(0, name.size() - 4);
      for (std::string_view file : {std::string_view(stem), std::string_view("ma_copie")}) {
        const auto layout = model_layout(file, *text);
        EXPECT_EQ(layout.kind, model_kind_name(kind)) << name << " as " << file;
        EXPECT_EQ(layout.timer, layout_kind(kind).timer) << name;
      }
      EXPECT_EQ(count_question_slots(*text), n) << name;
      EXPECT_EQ(has_timer_settings(*text), kind == ModelKind::Diaporama) << name;
      EXPECT_EQ(stem.find("eval"), std::string::npos) << name;  // not an evaluation model
      ++files;
    }
  }
  // No stale generated model is left behind (a size dropped from the list).
  std::size_t present = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().native().starts_with("modele_") && e.path().filename() != "modele_ZR.tex") ++present;
  EXPECT_EQ(present, files);
}

}  // namespace
}  // namespace vz::latex
