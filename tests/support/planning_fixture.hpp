#pragma once
// A planning of one class, "4a" ("4e A", level 4eme), on Thursdays slot 1 from 01/12 to 18/12/2026
// (sessions 03/12, 10/12 and 17/12), with one progression of one period over that time.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vz::test {

inline nlohmann::json december_class_planning(const nlohmann::json& template_ids,
                                              const std::optional<std::string>& subfolder = std::nullopt) {
  using nlohmann::json;
  json cls = {{"label", "4e A"},
              {"level", "4eme"},
              {"schedule", json::array({{{"day", "jeu"}, {"slot", 1}}})},
              {"progression_id", "prog_4a"},
              {"validity", {{"start", "01_12_2026"}, {"end", "18_12_2026"}}}};
  if (subfolder) cls["subfolder"] = *subfolder;
  json period = {{"label", "Periode 2"}, {"start", "01_12_2026"}, {"end", "18_12_2026"},
                 {"template_ids", template_ids}, {"enabled", true}, {"target_sessions", 0}};
  return {{"version", 2},
          {"classes", {{"4a", cls}}},
          {"reuse_rules", json::array()},
          {"progressions",
           {{"prog_4a",
             {{"id", "prog_4a"}, {"class_id", "4a"}, {"zone", "A"}, {"school_year", "2026-2027"},
              {"periods", {period}}}}}}};
}

}  // namespace vz::test
