/*
 * Checks three helpers around a compile: the choice of the next free numbered file name, the JSON
 * form of a compile result, and the saving of a source file. The tests share no state. Those that
 * touch the disk work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include "core/latex/compile_result.hpp"
#include "core/latex/latex_file.hpp"
#include "core/models/naming.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {

TEST(NextNumberedFileName, Cases) {
  struct Case {
    std::vector<std::string> files;
    std::string want;
  };
  // The result is one more than the highest number found for the same date, class and extension:
  // ZR_ and ZR3_ give ZR4. ZRa, zr5, ZR-4 and ZR0 do not count, but ZR+2 reads as 2 and gives ZR3.
  const std::vector<Case> cases = {
      {{}, "ZR_15_03_2025_5A"},
      {{"ZR_15_03_2025_5A.pdf", "ZR3_15_03_2025_5A.pdf"}, "ZR4_15_03_2025_5A"},
      {{"ZR7_15_03_2025_5A.pdf"}, "ZR8_15_03_2025_5A"},
      {{"ZR_15_03_2025_5A.tex"}, "ZR_15_03_2025_5A"},
      {{"ZRa_15_03_2025_5A.pdf", "zr5_15_03_2025_5A.pdf", "ZR-4_15_03_2025_5A.pdf", "ZR0_15_03_2025_5A.pdf"}, "ZR_15_03_2025_5A"},
      {{"ZR+2_15_03_2025_5A.pdf", "ZR9_15_03_2025_5B.pdf"}, "ZR3_15_03_2025_5A"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& f : c.files) test::write_file(dir / f, "x");
    EXPECT_EQ(models::next_numbered_file_name("15_03_2025", "5A", dir.path(), "pdf"), c.want) << c.files.size();
  }
  // A folder that does not exist counts as an empty one.
  EXPECT_EQ(models::next_numbered_file_name("15_03_2025", "5A", "/nonexistent/folder", "pdf"), "ZR_15_03_2025_5A");
}

TEST(CompileResultRecord, BothKeyOrders) {
  CompileResult r;
  r.tex_path = "/t.tex";
  r.parsed_errors.push_back({"error", "m", 2u, std::nullopt, std::string("l.2 x")});
  r.duration_ms = 12;
  // Compared as text so that key order counts; empty optionals are written as null, not left out.
  EXPECT_EQ(to_ordered_json(r).dump(),
            R"({"success":false,"pdfPath":null,"texPath":"/t.tex","log":null,"errors":[],"parsedErrors":[{"errorType":"error","message":"m","line":2,"file":null,"context":"l.2 x"}],"durationMs":12,"pageImages":[]})");
  // Same content, keys sorted alphabetically at both levels.
  EXPECT_EQ(to_json_value(r).dump(),
            R"({"durationMs":12,"errors":[],"log":null,"pageImages":[],"parsedErrors":[{"context":"l.2 x","errorType":"error","file":null,"line":2,"message":"m"}],"pdfPath":null,"success":false,"texPath":"/t.tex"})");
}

TEST(SaveLatexFile, CreatesParentsAndReplaces) {
  test::TempDir dir;
  auto p = dir / "a" / "b" / "doc.tex";
  ASSERT_TRUE(save_latex_file(p, "one").has_value());
  ASSERT_TRUE(save_latex_file(p, "two").has_value());
  EXPECT_EQ(test::read_file(p), "two");
  // A plain file stands where a parent folder is needed, so the folder cannot be created.
  test::write_file(dir / "file", "x");
  auto r = save_latex_file(dir / "file" / "doc.tex", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, LatexCompileError::Kind::Io);
}

}  // namespace
}  // namespace vz::latex
