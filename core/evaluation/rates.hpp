#pragma once
// The success-rate rule shared by every analysis of evaluation results, and the evaluations of one
// class as the analyses read them from disk.
//
//   auto evs = vz::evaluation::class_evaluations(base, "6eme A", window);  // oldest first, with results
//   float g = vz::evaluation::global_rate(ev).value_or(0.0f);              // percent, 32-bit
//   vz::evaluation::whole_percent_text(12.5f);                              // "12" (halves to even)
//
// A result entry belongs to the question at the same position (its `index` field plays no part); a
// question's rate is `success` / `participants`; `partial` and `failure` never count.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/evaluation.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation {

using models::EvaluationDto;

// Sum of the `success` counts of every result entry (also those without a matching question).
std::uint64_t success_sum(const models::EvalResultsDto& r);
// participants x stored questionCount, in 64 bits (no wrap-around for large counts).
std::uint64_t rate_denominator(const EvaluationDto& ev);
// The overall rate in percent, 32-bit: success_sum / (participants x questionCount) x 100; none when
// the evaluation has no results or the product is 0.
std::optional<float> global_rate(const EvaluationDto& ev);

// A rate written as a whole number, an exact half going to the even neighbour (12.5 -> "12",
// 37.5 -> "38").
std::string whole_percent_text(float rate);

// `dateCreated` as a date; 1 January 1970 when it is not a DD_MM_YYYY date.
util::CalendarDate created_date(const EvaluationDto& ev);
// Oldest first by created_date, stable.
void sort_oldest_first(std::vector<EvaluationDto>& evs);

// Bounds on `dateCreated`, both inclusive, each only when given; an evaluation whose `dateCreated`
// is not a date is always inside.
struct DateWindow {
  std::optional<util::CalendarDate> min;
  std::optional<util::CalendarDate> max;
  bool contains(const EvaluationDto& ev) const;
};

// The evaluations of class `classe` (byte-for-byte) that have results and lie in the window, read
// from base/normalize_level(classe)/evaluations/*.json (extension exactly "json"), oldest first
// (stable: equal dates keep the listing order). Unreadable folders and files, and a level folder that
// is not one plain folder name, give fewer (or no) evaluations, never an error.
std::vector<EvaluationDto> class_evaluations(const std::filesystem::path& base, std::string_view classe,
                                             const DateWindow& window = {});

}  // namespace vz::evaluation
