#pragma once
// What pdfinfo and pdftotext tell of a PDF: what a document carries besides its text, and its text.
// Header only: the test programs that use it link core/util (the process runner).
#include <filesystem>
#include <sstream>
#include <string>

#include "core/util/process.hpp"

namespace vz::test {

// The Subject of `pdf` ("" when it has none; "<pdfinfo failed>" when pdfinfo cannot read it).
inline std::string pdf_subject(const std::filesystem::path& pdf) {
  auto r = util::run_process({.program = "pdfinfo", .args = {pdf.string()}});
  if (!r || !r->success()) return "<pdfinfo failed>";
  std::istringstream in(r->stdout_text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Subject:")) {
      auto at = line.find_first_not_of(' ', 8);
      return at == std::string::npos ? std::string() : line.substr(at);
    }
  return "";
}

// The text of `pdf` as pdftotext reads it ("<pdftotext failed>" when it cannot).
inline std::string pdf_text(const std::filesystem::path& pdf) {
  auto r = util::run_process({.program = "pdftotext", .args = {pdf.string(), "-"}});
  if (!r || !r->success()) return "<pdftotext failed>";
  return r->stdout_text;
}

}  // namespace vz::test
