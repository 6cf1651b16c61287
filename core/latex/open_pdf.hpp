#pragma once
// Showing a PDF to the teacher: the desktop's own viewer, started apart from the program.
//
//   if (auto o = vz::latex::open_pdf(config, pdf); !o) show(o.error().text());
#include <expected>
#include <filesystem>

#include "core/latex/compiler.hpp"

namespace vz::latex {

// Opens the PDF with the desktop's opener (xdg-open), detached; Io when it cannot be started.
std::expected<void, LatexCompileError> open_pdf(const LatexCompilerConfig& config, const std::filesystem::path& pdf);

}  // namespace vz::latex
