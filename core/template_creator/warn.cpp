// Warning records of the template library.
#include "core/template_creator/text.hpp"
#include "core/util/log.hpp"

namespace vz::template_creator {

void warn(std::string_view target, std::string_view message) { util::logger(target)->warn("{}", message); }

}  // namespace vz::template_creator
