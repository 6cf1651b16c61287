#pragma once
// The school-holiday zone the settings name ("zr_school_zone" of config/settings-dashboard.json, the
// "Zone scolaire" of "Paramètres"): the zone whose calendar a class without a progression follows
// (core/models/planning_sessions: enumerate_class_days).
//
//   auto days = models::enumerate_class_days(cfg, id, cls, first, last, shared::settings_school_zone());
//
// "A", "B" or "C" as stored; "A" (the settings' default) when the document cannot be read or holds
// no such zone.
#include <string>

namespace vz::shared {

std::string settings_school_zone();

}  // namespace vz::shared
