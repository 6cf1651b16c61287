#pragma once
// Writing a generated .tex document.
//
//   if (auto saved = vz::latex::save_latex_file(tex_path, text); !saved) return saved.error();
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/latex/compiler.hpp"

namespace vz::latex {

// Creates the parent folders and writes the text (atomically); errors are of kind Io.
std::expected<void, LatexCompileError> save_latex_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vz::latex
