// Publishing with the real Ghostscript: the published PDF is smaller and still shows its text,
// also for a class whose name holds "%".
#include <gtest/gtest.h>

#include "app/commands/sharing/sharing.hpp"
#include "core/util/process.hpp"
#include "tests/support/pdf_build.hpp"
#include "workspace.hpp"

namespace fs = std::filesystem;
using namespace vz;
using namespace vz::sharing_commands;

namespace {

// A one-page PDF whose content stream is not compressed: Ghostscript's rewrite makes it smaller.
std::string uncompressed_pdf(const std::string& line) {
  std::string content = "BT /F1 11 Tf 40 800 Td 14 TL\n";
  for (int i = 0; i < 50; ++i) content += "(" + line + " " + std::to_string(i) + ") '\n";
  content += "ET\n";
  // Comments of the content stream: Ghostscript's rewrite drops them.
  for (int i = 0; i < 2000; ++i) content += "% layout note " + std::to_string(i) + "\n";
  return test::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

std::string pdf_text(const fs::path& pdf) {
  util::ProcessSpec spec{.program = "pdftotext", .args = {pdf.string(), "-"}};
  spec.timeout = std::chrono::seconds(60);
  auto r = util::run_process(spec);
  return r && r->success() ? r->stdout_text : "pdftotext failed";
}

}  // namespace

TEST(PublishWithGhostscript, PublishedPdfIsCompressedAndReadable) {
  test::SharingWorkspace w;
  w.enable(/*compress=*/true);
  for (const std::string classe : {"5A", "5%dA"}) {
    const auto source = w.pdf("5eme", "2025/09", "quiz_12_09_2025_" + classe + ".pdf", uncompressed_pdf("Fractions du jour"));
    auto r = publish_now(w.cache, classe, "12_09_2025", w.config, w.base);
    ASSERT_TRUE(r) << r.error();
    const fs::path target = w.publish / classe / "2025/09" / ("quiz_12_09_2025_" + classe + ".pdf");
    EXPECT_EQ(*r->path, target.string());
    ASSERT_TRUE(fs::exists(target)) << classe;
    EXPECT_LT(fs::file_size(target), fs::file_size(source)) << classe;
    EXPECT_NE(pdf_text(target).find("Fractions du jour 49"), std::string::npos) << classe;
    // Nothing of Ghostscript's own stays beside the published file.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1) << classe;
  }

  // Compression switched off: the very bytes of the source.
  w.enable(/*compress=*/false);
  const auto plain = w.pdf("5eme", "2025/09", "fiche_13_09_2025_5A.pdf", uncompressed_pdf("Aires"));
  auto r = publish_now(w.cache, "5A", "13_09_2025", w.config, w.base);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(*r->path), test::read_file(plain));
}
