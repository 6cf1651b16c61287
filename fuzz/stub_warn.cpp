// The fuzz build drops warning records (they would only slow the runs down).
#include "core/template_creator/text.hpp"

namespace vz::template_creator {
void warn(std::string_view, std::string_view) {}
}  // namespace vz::template_creator
