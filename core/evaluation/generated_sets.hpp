#pragma once
// The question sets generated for one of the seven selector levels within a window of dates, as the
// class analyses count them.
//
//   auto level = vz::evaluation::selector_level("5eme", "5eme B");        // index into kEvaluationLevels
//   auto sets = vz::evaluation::load_generated_sets(base, *level, from, to, owner);
//
// The sets are those of the selector's window loader (core/models/evaluation_selector.hpp): every
// month file from the month of `from` to the month of `to`, sets dated within the window, in byte
// order of their date texts; a month file that cannot be read or parsed fails the load with the
// loader's error. Months without a file are not visited, so a window of any width costs only the
// files that exist.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/models/evaluation_selector.hpp"
#include "core/models/question_set.hpp"
#include "core/util/civil_date.hpp"

namespace vz::evaluation {

// The first of "6eme", "5eme", "4eme", "3eme", "2nde", "1ere", "Tle" that `level` equals or that
// `classe` begins with.
std::optional<std::size_t> selector_level(std::string_view level, std::string_view classe);

// Only the owner's sets (a class's own series; the classes of a level share its databases). With
// the class of the planning's `series`, also its older folders and the sessions its reuse rules fill.
std::expected<std::vector<models::QuestionSet>, models::SelectionError> load_generated_sets(
    const std::filesystem::path& base, std::size_t level, util::CalendarDate from, util::CalendarDate to,
    const models::ClassSets& owner, const models::ClassSeries* series = nullptr);

}  // namespace vz::evaluation
