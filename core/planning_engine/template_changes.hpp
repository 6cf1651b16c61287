#pragma once
// Which stored series of a class were drawn from a template whose file has changed since.
//
// A period generation records, in each series it writes, the SHA-256 of every template file's text
// it drew from ("drawn_from", core/models/question_set.hpp). A template mended after the batch no
// longer matches: the series still holds the text drawn from the old file, and compiling it again
// gives the old faults. Series written before that record existed are judged by their text: a
// template changed when a question drawn from it no longer ends with the template's statement,
// details and answer (the values drawn stand in front of them). A file only touched is no change.
//
// Only the class's own batch-made series count (series_origin): a hand-written series keeps what the
// teacher wrote, and a session a reuse rule fills belongs to the source class.
//
//   auto series = vz::models::class_series(cfg, "6e-a", cfg.classes.at("6e-a"));
//   for (const auto& s : vz::planning_engine::changed_template_sessions(base, series, start, end, templates))
//     ...  // s.date, s.id, s.templates
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/class_series.hpp"
#include "core/models/planning_sessions.hpp"

namespace vz::planning_engine {

// The SHA-256 of a template's text, 64 lower-case hex digits: what "drawn_from" keeps.
std::string template_text_hash(std::string_view text);

// The name of a template in the bank, as the teacher knows it: its path below the templates folder
// without ".sty" ("6eme/calcul/multiplier_trois_chiffres"); the file name without ".sty" for a file
// elsewhere or an identifier that is no longer found.
std::string template_bank_name(std::string_view id, const std::optional<std::filesystem::path>& templates);

struct ChangedSession {
  models::SessionDate date;
  std::uint32_t ordinal = 1;
  std::string id;                      // the series' identifier
  std::string folder;                  // the folder (under the base) holding it
  std::vector<std::string> templates;  // the changed templates, as the questions' prompts name them
};
// The class's own batch-made series from first to last with a question drawn from a template that
// changed since (templates found with resolve_template_path; a template that is no longer found is
// not "changed"), in session order.
std::vector<ChangedSession> changed_template_sessions(const std::filesystem::path& base,
                                                      const models::ClassSeries& series,
                                                      const models::SessionDate& first,
                                                      const models::SessionDate& last,
                                                      const std::optional<std::filesystem::path>& templates);

}  // namespace vz::planning_engine
