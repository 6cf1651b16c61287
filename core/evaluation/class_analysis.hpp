#pragma once
// All the results of one class at once: questions classed weak / medium / strong, theme means and
// trends, French suggestions; the reinforcement list drawn from them; the overview of rates.
//
//   auto evs = class_evaluations(base, classe, window);                  // rates.hpp, oldest first
//   ClassEvalAnalysis a = vz::evaluation::analyze_class(classe, period, evs);
//   auto list = vz::evaluation::reinforcement_suggestions(a, 10);
//
// analyze_class (rates are fractions, 32-bit; evaluations with 0 participants count in
// totalEvaluations and add nothing else; a question without any answer adds nothing, rates.hpp):
//   - each distinct statement (`enonce`, exact text) pools its attempts: successRate = mean rate,
//     theme and answer of its first occurrence; below 0.4 weak (weakest first), below 0.7 medium
//     (statement byte order), else strong (strongest first); ties keep statement order;
//   - each theme (byte order): mean of its results, number of evaluations, and a trend from the
//     means of the two halves of its results in date order (4 results or more from two evaluations
//     or more; a change above 0.05 is "improving" / "declining", else "stable");
//   - suggestions: the weak questions and their themes (byte order), then per theme "en grande
//     difficulte" below 0.4 or else "en baisse" when declining, then, with no evaluation,
//     "Aucune evaluation avec resultats trouvee pour cette classe".
//
// reinforcement_suggestions: weak questions ("high", "Taux d'echec eleve (N%)", N = (1 - rate) x 100
// rounded half away from zero), then medium ones ("medium", "Theme en difficulte"), at most `limit`;
// a suggestion of a declining theme becomes "high" with " (theme en baisse)" added to its reason.
//
// evaluations_overview: each evaluation with results and its global rate (percent, 0 when
// participants x questionCount is 0), oldest first; the mean is added in the given order. An
// evaluation none of whose result entries holds an answer has no rate and is left out.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/evaluation.hpp"

namespace vz::evaluation {

struct QuestionAnalysis {
  std::string theme;
  std::string enonce;
  std::string reponse;
  float successRate = 0;
  std::uint64_t evalCount = 0;
  std::uint64_t totalAttempts = 0;
  std::vector<std::string> sourceEvalIds;
};

struct ThemeSummary {
  std::string theme;
  std::uint64_t questionCount = 0;
  float avgSuccessRate = 0;
  std::string trend;  // "improving", "declining" or "stable"
  std::uint64_t evalCount = 0;
};

struct ClassEvalAnalysis {
  std::string classe;
  std::string level;
  std::optional<std::pair<std::string, std::string>> period;
  std::uint64_t totalEvaluations = 0;
  std::uint64_t totalQuestionsAnalyzed = 0;
  std::vector<QuestionAnalysis> weakQuestions;
  std::vector<QuestionAnalysis> mediumQuestions;
  std::vector<QuestionAnalysis> strongQuestions;
  std::vector<ThemeSummary> themesSummary;
  std::vector<std::string> suggestions;
};

struct ReinforcementSuggestion {
  std::string theme;
  std::string enonce;
  std::string reponse;
  std::optional<std::string> details;
  float successRate = 0;
  std::string reason;
  std::string priority;  // "high" or "medium"
  std::optional<std::string> sourceTemplate;
};

struct OverviewEvaluation {
  std::string id;
  std::string classe;
  std::string dateCreated;
  std::uint64_t questionCount = 0;
  std::uint32_t participants = 0;
  float successRate = 0;
};

struct EvaluationsOverview {
  std::vector<OverviewEvaluation> evaluations;
  std::uint32_t totalEvaluations = 0;
  float avgSuccessRate = 0;
};

// `period`: the [dateMin, dateMax] texts as passed (an absent one as ""), when either was given.
ClassEvalAnalysis analyze_class(const std::string& classe,
                                std::optional<std::pair<std::string, std::string>> period,
                                const std::vector<models::EvaluationDto>& oldest_first);

// "improving", "declining" or "stable" for results in date order.
std::string theme_trend(const std::vector<float>& rates);

std::vector<ReinforcementSuggestion> reinforcement_suggestions(const ClassEvalAnalysis& a, std::uint64_t limit);

// `listed`: evaluations in listing order; those without results are left out.
EvaluationsOverview evaluations_overview(const std::vector<models::EvaluationDto>& listed);

nlohmann::ordered_json to_json(const QuestionAnalysis& q);
nlohmann::ordered_json to_json(const ThemeSummary& t);
nlohmann::ordered_json to_json(const ClassEvalAnalysis& a);
nlohmann::ordered_json to_json(const ReinforcementSuggestion& s);
nlohmann::ordered_json to_json(const OverviewEvaluation& e);
nlohmann::ordered_json to_json(const EvaluationsOverview& o);

}  // namespace vz::evaluation
