#pragma once
// Small PDF documents built in the tests, for the code that reads or rewrites PDFs (page images,
// Ghostscript's compression) without a LaTeX run.
//
//   auto pdf = vz::test::pdf_of_objects({"<< /Type /Catalog /Pages 2 0 R >>", ...});
//
// Header only.
#include <cstddef>
#include <string>
#include <vector>

namespace vz::test {

// A PDF 1.4 file holding `objects` as objects 1, 2, ... in that order (each the text between
// "N 0 obj" and "endobj"), with its cross-reference table and a trailer whose root is object 1.
inline std::string pdf_of_objects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    std::string n = std::to_string(o);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace vz::test
