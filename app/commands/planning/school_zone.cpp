/*
 * Reads the dashboard settings again on each call and turns every failure, from an unreadable file
 * to a value of the wrong type, into zone "A", so callers have no error to handle.
 */
#include "app/commands/planning/school_zone.hpp"

#include "app/commands/shared/workspace_root.hpp"
#include "core/json/reader.hpp"
#include "core/util/read_file.hpp"

namespace vz::shared {

std::string settings_school_zone() {
  const std::string fallback = "A";
  auto bytes = util::read_regular_file(workspace_root() / "config" / "settings-dashboard.json", util::kMaxReadBytes);
  if (!bytes) return fallback;
  auto doc = vz::json::parse_value(*bytes, {.allow_bom = true});
  if (!doc || !doc->is_object()) return fallback;
  auto it = doc->find("zr_school_zone");
  if (it == doc->end() || !it->is_string()) return fallback;
  const std::string zone = it->get<std::string>();
  // The match is exact: a lowercase "b" gives "A".
  return zone == "A" || zone == "B" || zone == "C" ? zone : fallback;
}

}  // namespace vz::shared
