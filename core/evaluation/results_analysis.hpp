#pragma once
// One evaluation's results as figures and advice, and the alerts between a class's latest two
// evaluations.
//
//   auto a = vz::evaluation::analyze_results(ev);       // EvaluationAnalysis or a French error
//   nlohmann::ordered_json j = vz::evaluation::to_json(*a);
//   auto alerts = vz::evaluation::theme_alerts(class_evaluations(base, classe));   // oldest first in
//
// analyze_results (rates in percent, 32-bit):
//   - errors: no results -> "Aucun resultat enregistre pour cette evaluation"; participants 0 ->
//     "Nombre de participants invalide (0)";
//   - globalSuccessRate: global_rate (rates.hpp), 0 when participants x questionCount is 0;
//   - perQuestionSuccessRate: success / participants x 100 for every result entry, in order; null for
//     an entry without any answer (rates.hpp: such a question has no rate and takes no part below);
//   - themes: questions with an answered result entry, grouped by theme name (theme_of), byte order;
//     the mean of their rates;
//   - recommendations: each theme below 50, then each question below 30 (only positions that have
//     a question), then "Taux de reussite global faible - envisager une revision generale" below 40
//     or "Bon niveau global - envisager d'augmenter la difficulte" above 80 (all strict; neither when
//     no entry holds an answer); rates in the texts are whole numbers, halves to even;
//   - questionStatements: the readable statement of the question at each result entry's position.
//
// theme_alerts: compares the last two evaluations of the list (64-bit theme rates in percent); a
// theme present in both whose rate dropped by more than 10 points is a "warning", by more than 20 a
// "critical"; largest drop first, equal drops in theme byte order. Fewer than two evaluations, or one
// with 0 participants, give none.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/evaluation.hpp"

namespace vz::evaluation {

struct ThemeAnalysis {
  std::string theme;
  std::uint32_t questionCount = 0;
  float avgSuccessRate = 0;
};

struct EvaluationAnalysis {
  std::string evaluationId;
  std::uint32_t participants = 0;
  float globalSuccessRate = 0;
  std::vector<ThemeAnalysis> themes;
  std::vector<std::optional<float>> perQuestionSuccessRate;  // none: the entry holds no answer
  std::vector<std::string> recommendations;
  // The statement of the question of each result entry as a person reads it (util::readable_latex),
  // "" for an entry without a question: the analysis names its questions by what they ask.
  std::vector<std::string> questionStatements;
};

struct ThemeAlert {
  std::string theme;
  double previousRate = 0;
  double currentRate = 0;
  double drop = 0;
  std::string level;  // "warning" or "critical"
};

std::expected<EvaluationAnalysis, std::string> analyze_results(const models::EvaluationDto& ev);
std::vector<ThemeAlert> theme_alerts(const std::vector<models::EvaluationDto>& oldest_first);

nlohmann::ordered_json to_json(const ThemeAnalysis& t);
nlohmann::ordered_json to_json(const EvaluationAnalysis& a);
// Generic value: {"alerts": [...]}, keys in byte order.
nlohmann::json alerts_json(const std::vector<ThemeAlert>& alerts);

}  // namespace vz::evaluation
