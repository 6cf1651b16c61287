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
//
// A result entry whose three counts are 0 holds no answer: the question was replaced after the
// sitting (its new question starts without results) or was never asked. Such a question has no
// rate: it is left out of the overall rate, the theme figures, the alerts, the class analysis and
// the weak review, as if it had no result entry.
//
// Themes are counted under their name: a question drawn from a template whose theme section is a
// metadata block (`categorie = ...`, `theme = ...`) counts under that block's theme (theme_of).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/evaluation.hpp"
#include "core/util/civil_date.hpp"

namespace vz::evaluation {

using models::EvaluationDto;

// Whether the entry holds any answer (success, partial or failure above 0).
bool answered(const models::EvalQuestionResultDto& r);
// The evaluation has pupils and result entries, and none of them holds an answer: it has no rate at
// all (a sitting with 0 participants is not such a one).
bool no_answers(const EvaluationDto& ev);

// Calls f(position, question, entry) for every question that has an answered result entry, in order.
template <class F>
void each_answered(const EvaluationDto& ev, F&& f) {
  if (!ev.results) return;
  const auto& per = ev.results->perQuestion;
  for (std::size_t i = 0; i < ev.questions.size() && i < per.size(); ++i)
    if (answered(per[i])) f(i, ev.questions[i], per[i]);
}

// The theme a question's figures count under: the name of a metadata block (its `theme`, else
// `theme_court`, else `categorie`), a plain theme as stored.
std::string theme_of(const models::EvalQuestionDto& q);

// The rate of one result entry, in percent (32-bit): success / participants x 100; partial answers
// count as not succeeded. None for an entry without any answer or a sitting without participants.
// Every screen shows this figure for a question (the analysis's perQuestionSuccessRate, which the
// evaluation's detail shows too).
std::optional<float> question_rate(const models::EvalResultsDto& r, std::size_t entry);

// Sum of the `success` counts of every result entry (also those without a matching question).
std::uint64_t success_sum(const models::EvalResultsDto& r);
// participants x the questions that count: the stored questionCount less the unanswered entries at
// positions below it; in 64 bits (no wrap-around for large counts).
std::uint64_t rate_denominator(const EvaluationDto& ev);
// The overall rate in percent, 32-bit: success_sum / rate_denominator x 100; none when the
// evaluation has no results or the product is 0 (no question answered, 0 participants or questions).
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
// from base/<folder>/evaluations/*.json (extension exactly "json") for each of the class's folders
// (models::class_evaluation_folders: its level folder, then the older one), oldest first
// (stable: equal dates keep the listing order). Unreadable folders and files, and a level folder that
// is not one plain folder name, give fewer (or no) evaluations, never an error.
std::vector<EvaluationDto> class_evaluations(const std::filesystem::path& base, std::string_view classe,
                                             const DateWindow& window = {});

}  // namespace vz::evaluation
