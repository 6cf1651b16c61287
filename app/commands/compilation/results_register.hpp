#pragma once
#include "app/dispatch/registry.hpp"

namespace vz::compilation {
// list_latex_templates, convert_pdf_to_png, open_with_custom_viewer, check_lualatex,
// open_latex_log and their WebSocket methods; called by the module's register function.
void register_result_commands(dispatch::Registry& r);
}  // namespace vz::compilation
