// The models shipped in resources/templates are the model builder's output, and the model
// listing reports each one with its layout and capacity. With VZ_WRITE_SHIPPED_MODELS=1 the test
// writes the files instead (after a change of the builder or of the base model).
#include "core/latex/model_catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/latex/assembly.hpp"
#include "core/latex/substitution.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;

TEST(ShippedModels, EachFileIsTheBuildersOutput) {
  const fs::path folder = test::source_dir() / "resources" / "templates";
  const std::string base = test::read_file(folder / "modele_ZR.tex");
  const bool write = std::getenv("VZ_WRITE_SHIPPED_MODELS") != nullptr;
  std::size_t files = 0;
  for (ModelKind kind : kAllModelKinds) {
    for (std::uint64_t n : kShippedModelSizes) {
      const std::string name = shipped_model_file_name(kind, n);
      auto text = shipped_model_text(kind, n, base);
      ASSERT_TRUE(text.has_value()) << name << ": " << text.error();
      if (write) test::write_file(folder / name, *text);
      ASSERT_TRUE(fs::exists(folder / name)) << name << " is missing: run this test with VZ_WRITE_SHIPPED_MODELS=1";
      EXPECT_EQ(test::read_file(folder / name), *text) << name << " differs from the builder's output";
      // What the listing reports: the layout from the name, the capacity from the slots.
      const std::string stem = name.substr(0, name.size() - 4);
      EXPECT_EQ(model_kind_from_file_name(stem), model_kind_name(kind)) << name;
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
