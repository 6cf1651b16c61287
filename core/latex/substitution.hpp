#pragma once
// Question slots of a LaTeX model ("%question" n, "%reponse" n, "%details" n, n = 1 to 20) and the
// slide timer lines ("\def\ZRtimerSeconds{..}", "\def\ZRtimerSteps{..}"). Pure text operations.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/question_set.hpp"

namespace vz::latex {

inline constexpr std::size_t kSlotCount = 20;
inline constexpr std::uint32_t kMinTimerSeconds = 5;
inline constexpr std::uint32_t kMaxTimerSeconds = 120;

// The highest slot number after a "%question" marker (one or two digits), 0 without markers.
std::size_t count_question_slots(std::string_view model);
// Whether the text contains "\def\ZRtimerSeconds{".
bool has_timer_settings(std::string_view model);
// Both timer definitions set to the duration clamped to 5..120; the text unchanged without timer.
std::string apply_timer_settings(std::string_view model, std::uint32_t seconds);
// One line: "\def\<macro>{old}rest" (after leading white space) becomes "\def\<macro>{value}rest".
std::string set_def_value(std::string_view line, std::string_view macro, std::uint32_t value);
// Fills slots 20 down to 1 with question n (empty texts past the end of the list). A marker is a
// slot only when no further digit follows it: "%question21" is not slot 2.
std::string fill_question_slots(std::string_view model, const std::vector<models::SingleQuestion>& questions);

// The exported question record.
struct ExportedQuestion {
  std::string enonce;
  std::string reponse;
  std::string details;
  std::string theme;
  std::string prompt;
  bool operator==(const ExportedQuestion&) const = default;
};
nlohmann::ordered_json to_ordered_json(const ExportedQuestion& q);
// A JSON array indented by two spaces ("[]" when empty).
std::string write_exported_questions(const std::vector<ExportedQuestion>& list);

// Every occurrence of `from` replaced by `to`, left to right, without overlap.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vz::latex
