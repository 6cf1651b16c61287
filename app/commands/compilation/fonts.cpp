// The font warm-up started with the program.
#include "app/commands/compilation/compilation.hpp"
#include "app/commands/shared/lualatex_setting.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/font_cache.hpp"

namespace vz::compilation {

void warm_fonts_at_startup(const std::filesystem::path& root, const std::filesystem::path& resource_dir) {
  const std::optional<std::string> program = shared::configured_lualatex_path(root);
  // With no program configured, the check is skipped and the empty optional goes on to
  // make_compiler_config; a configured program that fails the check ends the call before any
  // warm-up starts.
  if (program && !latex::check_lualatex_program(*program)) return;
  latex::warm_font_cache_in_background(latex::make_compiler_config(program, resource_dir));
}

}  // namespace vz::compilation
