// A raw LaTeX resource: the text written as it is and compiled.
#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/util/path_check.hpp"
#include "core/util/log_targets.hpp"

namespace vz::resource_studio {

// Unlike the model path, the text goes to disk unchanged: no slots are filled and no images are
// checked. It shares the writing and compiling steps with models, but names no pictures, own files
// or templates, so those lists keep their defaults. A bad folder or a failed write is an error; a
// LaTeX failure is part of the result.
std::expected<latex::CompileResult, std::string> compile_resource(std::string_view tex_content,
                                                                  std::string_view output_dir,
                                                                  std::string_view file_stem,
                                                                  std::string_view lualatex_path, bool open_after,
                                                                  const fs::path& resource_dir) {
  const auto start = Clock::now();
  auto out = util::validate_path_string(output_dir);
  if (!out) return std::unexpected("Dossier de sortie invalide : " + out.error());
  auto tex = write_resource_tex(*out, file_stem, tex_content);
  if (!tex) return std::unexpected(tex.error());
  return compile_tex_file(*tex, *out, lualatex_path, open_after, start, log_target::kResourceStudio,
                          resource_dir);
}

}  // namespace vz::resource_studio
