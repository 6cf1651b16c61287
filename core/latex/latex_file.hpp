#pragma once
// Writing a generated .tex document.
//
//   if (auto saved = vz::latex::save_latex_file(tex_path, text); !saved) return saved.error();
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/latex/compiler.hpp"

namespace vz::latex {

// Creates the parent folders and writes the text (atomically); errors are of kind Io.
std::expected<void, LatexCompileError> save_latex_file(const std::filesystem::path& path, std::string_view text);

// A finished document with a template's header lines: in place of its "%%ZR_HEADERS%%" mark, else on
// the lines before its first "\begin{document}" (a document without one is left as it is). Empty
// header lines leave the document unchanged.
std::string with_header_lines(std::string document, std::string_view header_lines);

}  // namespace vz::latex
