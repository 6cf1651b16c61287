#pragma once
// Evaluations with results, built in a line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/evaluation.hpp"

namespace vz::test {

// One question per theme entry (statement "Q<i>" unless given), one result entry per success count;
// questionCount is the number of questions unless set.
inline models::EvaluationDto scored(std::string id, std::string date, std::vector<std::string> themes,
                                    std::uint32_t participants, std::vector<std::uint32_t> successes,
                                    std::optional<std::uint64_t> question_count = std::nullopt,
                                    std::vector<std::string> statements = {}) {
  models::EvaluationDto ev;
  ev.id = std::move(id);
  ev.classe = "6A";
  ev.level = "6eme";
  ev.dateCreated = std::move(date);
  for (std::size_t i = 0; i < themes.size(); ++i) {
    models::EvalQuestionDto q;
    q.index = i;
    q.theme = themes[i];
    q.enonce = i < statements.size() ? statements[i] : "Q" + std::to_string(i + 1);
    q.reponse = "R" + std::to_string(i + 1);
    ev.questions.push_back(std::move(q));
  }
  ev.questionCount = question_count.value_or(themes.size());
  models::EvalResultsDto r;
  r.participants = participants;
  for (std::size_t i = 0; i < successes.size(); ++i)
    r.perQuestion.push_back({i, successes[i], 0, participants > successes[i] ? participants - successes[i] : 0});
  ev.results = r;
  ev.status = "results_entered";
  return ev;
}

}  // namespace vz::test
