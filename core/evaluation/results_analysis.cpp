// Results of one evaluation, and alerts between the latest two.
#include "core/evaluation/results_analysis.hpp"

#include <algorithm>
#include <map>

#include "core/evaluation/rates.hpp"
#include "core/evaluation/internal.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/latex_text.hpp"

namespace vz::evaluation {

namespace {

// Mean 64-bit percent rate per theme of the questions that have an answered result entry.
std::map<std::string, double> theme_rates(const models::EvaluationDto& ev) {
  // Per theme, the sum of the question rates and how many were added.
  std::map<std::string, std::pair<double, std::uint64_t>> acc;
  const auto& r = *ev.results;
  // An empty map here avoids a division by zero and leaves theme_alerts with no theme to compare.
  // The results themselves must exist, which the caller checks beforehand.
  if (r.participants == 0) return {};
  each_answered(ev, [&](std::size_t, const models::EvalQuestionDto& q, const models::EvalQuestionResultDto& e) {
    auto& slot = acc[theme_of(q)];
    slot.first += static_cast<double>(e.success) / static_cast<double>(r.participants) * 100.0;
    slot.second += 1;
  });
  std::map<std::string, double> out;
  // The count is at least 1, because a theme enters the map only together with a question.
  for (const auto& [theme, s] : acc) out[theme] = s.first / static_cast<double>(s.second);
  return out;
}

}  // namespace

std::expected<EvaluationAnalysis, std::string> analyze_results(const models::EvaluationDto& ev) {
  if (!ev.results) return std::unexpected(std::string("Aucun résultat enregistré pour cette évaluation"));
  const auto& r = *ev.results;
  if (r.participants == 0) return std::unexpected(std::string("Nombre de participants invalide (0)"));

  EvaluationAnalysis a;
  a.evaluationId = ev.id;
  a.participants = r.participants;
  // The 0 stored for a missing rate looks like a real 0 percent, which is why no_answers is asked
  // again before the overall advice.
  a.globalSuccessRate = global_rate(ev).value_or(0.0f);
  // Both lists get one element per result entry, even without a rate or a question, so a position
  // means the same entry in each and the loops below can index by it.
  for (std::size_t i = 0; i < r.perQuestion.size(); ++i) {
    a.perQuestionSuccessRate.push_back(question_rate(r, i));
    a.questionStatements.push_back(i < ev.questions.size() ? util::readable_latex(ev.questions[i].enonce) : "");
  }

  std::map<std::string, std::pair<float, std::uint32_t>> themes;
  each_answered(ev, [&](std::size_t i, const models::EvalQuestionDto& q, const models::EvalQuestionResultDto&) {
    auto& slot = themes[theme_of(q)];
    // The dereference holds because each_answered visits only answered entries within range and
    // participants is not 0 here, the very conditions under which question_rate returns a value.
    slot.first += *a.perQuestionSuccessRate[i];
    slot.second += 1;
  });
  for (const auto& [theme, s] : themes)
    a.themes.push_back({theme, s.second, s.first / static_cast<float>(s.second)});

  // The unrounded rate is compared, so 49.6 gets the advice although its text reads 50%.
  for (const auto& t : a.themes)
    if (t.avgSuccessRate < 50.0f)
      a.recommendations.push_back(detail::quoted_theme(t.theme) + " en difficulté (" +
                                  whole_percent_text(t.avgSuccessRate) + "% de réussite) - revoir les bases");
  each_answered(ev, [&](std::size_t i, const models::EvalQuestionDto& q, const models::EvalQuestionResultDto&) {
    float rate = *a.perQuestionSuccessRate[i];
    if (rate < 30.0f)
      a.recommendations.push_back("Question " + std::to_string(i + 1) + " (" + theme_of(q) + ") très difficile (" +
                                  whole_percent_text(rate) + "%) - envisager une remédiation");
  });
  // Without a single answer there is no overall rate to advise on.
  if (no_answers(ev)) return a;
  if (a.globalSuccessRate < 40.0f)
    a.recommendations.push_back("Taux de réussite global faible - envisager une révision générale");
  else if (a.globalSuccessRate > 80.0f)
    a.recommendations.push_back("Bon niveau global - envisager d'augmenter la difficulté");
  return a;
}

std::vector<ThemeAlert> theme_alerts(const std::vector<models::EvaluationDto>& oldest_first) {
  std::vector<ThemeAlert> alerts;
  if (oldest_first.size() < 2) return alerts;
  // The last two elements count as previous and current, so the result depends on the caller's
  // oldest-first order.
  const auto& previous = oldest_first[oldest_first.size() - 2];
  const auto& current = oldest_first.back();
  if (!previous.results || !current.results) return alerts;
  auto before = theme_rates(previous);
  auto now = theme_rates(current);
  for (const auto& [theme, rate] : before) {
    auto it = now.find(theme);
    if (it == now.end()) continue;
    double drop = rate - it->second;
    // A fall from 75 to 50 is a drop of 25 and critical, from 60 to 45 a warning; a drop of
    // exactly 10 gives no alert, and a gain is negative and gives none either.
    if (drop > 10.0) alerts.push_back({theme, rate, it->second, drop, drop > 20.0 ? "critical" : "warning"});
  }
  // The alerts were added in the map's theme order, which the stable sort keeps among equal drops.
  std::stable_sort(alerts.begin(), alerts.end(), [](const auto& a, const auto& b) { return a.drop > b.drop; });
  return alerts;
}

namespace {

// One list per record; every key is the member's name.
constexpr auto theme_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, theme, questionCount, avgSuccessRate); };
// The order here is the key order of the written object. Entries without a rate are written as
// null inside their list, so positions still match questionStatements.
constexpr auto analysis_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, evaluationId, participants, globalSuccessRate, themes, perQuestionSuccessRate, recommendations,
            questionStatements);
};

}  // namespace

nlohmann::ordered_json to_json(const ThemeAnalysis& t) { return json::write_fields(t, theme_fields); }
nlohmann::ordered_json to_json(const EvaluationAnalysis& a) { return json::write_fields(a, analysis_fields); }

nlohmann::json alerts_json(const std::vector<ThemeAlert>& alerts) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : alerts)
    list.push_back({{"theme", a.theme},
                    {"previousRate", a.previousRate},
                    {"currentRate", a.currentRate},
                    {"drop", a.drop},
                    {"level", a.level}});
  // A braced list whose elements are all pairs starting with a string becomes an object in
  // nlohmann, here and for each alert above.
  return {{"alerts", std::move(list)}};
}

}  // namespace vz::evaluation
