// The level table's lookups.
#include "core/util/levels.hpp"

namespace vz::util {

std::string_view level_prefix(std::string_view name) {
  // The result views the table's static text, not name. No entry begins another, so their order
  // cannot change the answer.
  for (std::string_view lvl : kLevels)
    if (name.starts_with(lvl)) return lvl;
  return {};
}

std::string normalize_level(std::string_view name) {
  std::string_view lvl = level_prefix(name);
  return std::string(lvl.empty() ? name : lvl);
}

}  // namespace vz::util
