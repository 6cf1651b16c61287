// The results of a class pooled over its evaluations.
#include "core/evaluation/class_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "core/evaluation/rates.hpp"
#include "core/evaluation/internal.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation {

namespace {

// Running totals for one statement text: `sum` over `attempts` gives its mean rate, and `ids`
// lists the evaluations it appeared in, without repeats, in the order they were met.
struct StatementWork {
  std::string theme;
  std::string reponse;
  std::uint64_t attempts = 0;
  float sum = 0;
  std::vector<std::string> ids;
};

// One question's rate, tagged with its evaluation so that the summary can tell several questions
// of one test from several tests.
struct ThemeResult {
  std::size_t evaluation;  // position in date order
  float rate;
};

// Calls f(evaluation position, question, rate) for every question that has an answered result
// entry, in date order, skipping evaluations with 0 participants.
template <class F>
void each_result(const std::vector<models::EvaluationDto>& evs, F&& f) {
  // Nothing is sorted here: the date order is that of `evs`, so the caller has to pass the
  // evaluations oldest first, or the trends lose their meaning.
  for (std::size_t e = 0; e < evs.size(); ++e) {
    const auto& ev = evs[e];
    if (!ev.results || ev.results->participants == 0) continue;
    const float participants = static_cast<float>(ev.results->participants);
    each_answered(ev, [&](std::size_t, const models::EvalQuestionDto& q, const models::EvalQuestionResultDto& r) {
      f(e, q, static_cast<float>(r.success) / participants);
    });
  }
}

// The range must not be empty, as the division would be 0/0. Both callers ensure it: theme_trend
// has at least 4 rates, and a theme exists only once it has a result.
float mean(const float* begin, const float* end) {
  float s = 0;
  for (auto p = begin; p != end; ++p) s += *p;
  return s / static_cast<float>(end - begin);
}

}  // namespace

// Compares the mean of the older half with that of the newer half, so `rates` must be in date
// order. With an odd count the middle rate goes to the newer half: 0.4, 0.5, 0.6, 0.7, 0.8 gives
// 0.45 against 0.7, "improving". Fewer than 4 rates are too few to judge.
std::string theme_trend(const std::vector<float>& rates) {
  if (rates.size() < 4) return "stable";
  std::size_t half = rates.size() / 2;
  float first = mean(rates.data(), rates.data() + half);
  float second = mean(rates.data() + half, rates.data() + rates.size());
  // A change has to exceed 5 points either way: 0.50 to 0.53 stays "stable".
  if (second > first + 0.05f) return "improving";
  if (first - 0.05f > second) return "declining";
  return "stable";
}

// Works in one pass over the results, which fills two groupings, by statement and by theme; the
// question lists, the theme summary and then the suggestions are derived from them in that order.
ClassEvalAnalysis analyze_class(const std::string& classe, std::optional<std::pair<std::string, std::string>> period,
                                const std::vector<models::EvaluationDto>& evs) {
  ClassEvalAnalysis a;
  a.classe = classe;
  a.level = util::normalize_level(classe);
  a.period = std::move(period);
  // Counts all the evaluations given, including those each_result skips for want of participants
  // or results.
  a.totalEvaluations = evs.size();

  // Ordered maps, so that the output order depends on the texts alone and is the same on each run.
  std::map<std::string, StatementWork> statements;
  std::map<std::string, std::vector<ThemeResult>> themes;
  each_result(evs, [&](std::size_t e, const models::EvalQuestionDto& q, float rate) {
    // The statement's exact text is the key: the same text in two evaluations is pooled, while a
    // single changed character makes a separate entry. Theme and answer come from the first
    // occurrence.
    auto [it, fresh] = statements.try_emplace(q.enonce);
    auto& w = it->second;
    const std::string theme = theme_of(q);
    if (fresh) {
      w.theme = theme;
      w.reponse = q.reponse;
    }
    w.sum += rate;
    w.attempts += 1;
    const auto& id = evs[e].id;
    // A statement asked twice in one evaluation adds two attempts but one id, so `evalCount` can
    // be lower than `totalAttempts`.
    if (std::find(w.ids.begin(), w.ids.end(), id) == w.ids.end()) w.ids.push_back(id);
    // Uses this question's own theme, not the one kept in `w`: if a later evaluation files the
    // same statement under another theme, its rate counts there.
    themes[theme].push_back({e, rate});
  });

  for (auto& [enonce, w] : statements) {
    // The mean is not weighted by class size: 0.2 in one evaluation and 0.5 in another give 0.35,
    // a weak question, however many pupils took each.
    QuestionAnalysis q{w.theme, enonce, w.reponse, w.sum / static_cast<float>(w.attempts), w.ids.size(),
                       w.attempts, w.ids};
    // The lower bounds are inclusive: a rate equal to 0.4f is medium, one equal to 0.7f is strong.
    if (q.successRate < 0.4f)
      a.weakQuestions.push_back(std::move(q));
    else if (q.successRate < 0.7f)
      a.mediumQuestions.push_back(std::move(q));
    else
      a.strongQuestions.push_back(std::move(q));
  }
  // Weakest first, which reinforcement_suggestions relies on when its limit cuts the list. Strong
  // questions go best first, and medium ones keep the order of their texts. The stable sort leaves
  // equal rates in text order.
  std::stable_sort(a.weakQuestions.begin(), a.weakQuestions.end(),
                   [](const auto& x, const auto& y) { return x.successRate < y.successRate; });
  std::stable_sort(a.strongQuestions.begin(), a.strongQuestions.end(),
                   [](const auto& x, const auto& y) { return x.successRate > y.successRate; });
  a.totalQuestionsAnalyzed = statements.size();

  for (const auto& [theme, results] : themes) {
    std::vector<float> rates;
    // Distinct evaluations behind the theme's results: four questions of a single test give four
    // rates but one entry, so the trend stays "stable" whatever the rates.
    std::set<std::size_t> evaluations;
    for (const auto& r : results) {
      rates.push_back(r.rate);
      evaluations.insert(r.evaluation);
    }
    // A trend compares evaluations: the questions of one test tell no change over time.
    a.themesSummary.push_back({theme, results.size(), mean(rates.data(), rates.data() + rates.size()),
                               evaluations.size() >= 2 ? theme_trend(rates) : std::string("stable"),
                               evaluations.size()});
  }

  if (!a.weakQuestions.empty()) {
    // A set, so that a theme with several weak questions is named once, in sorted order.
    std::set<std::string> weak_themes;
    for (const auto& q : a.weakQuestions) weak_themes.insert(q.theme);
    std::string joined;
    for (const auto& t : weak_themes) joined += (joined.empty() ? "" : ", ") + t;
    a.suggestions.push_back(std::to_string(a.weakQuestions.size()) +
                            " question(s) avec un taux de réussite inférieur à 40% - thèmes concernés : " + joined);
  }
  for (const auto& t : a.themesSummary) {
    // Tested before the trend, so a theme gets one suggestion at most: below 40% it is reported as
    // in difficulty even if it is also declining.
    if (t.avgSuccessRate < 0.4f)
      a.suggestions.push_back(detail::quoted_theme(t.theme) + " en grande difficulté (" +
                              whole_percent_text(t.avgSuccessRate * 100.0f) +
                              "% de réussite moyenne) - prévoir une remédiation");
    else if (t.trend == "declining")
      a.suggestions.push_back(detail::quoted_theme(t.theme) + " en baisse - envisager un renforcement");
  }
  if (evs.empty()) a.suggestions.push_back("Aucune évaluation avec résultats trouvée pour cette classe");
  return a;
}

// Takes weak questions first, then medium ones, until `limit` is reached; a limit of 0 gives an
// empty list. Priorities are adjusted afterwards from the theme trends.
std::vector<ReinforcementSuggestion> reinforcement_suggestions(const ClassEvalAnalysis& a, std::uint64_t limit) {
  std::vector<ReinforcementSuggestion> out;
  for (const auto& q : a.weakQuestions) {
    if (out.size() >= limit) break;
    // The failure rate as a whole percentage: a success rate of 0.35 gives 65.
    double failure = std::round(static_cast<double>((1.0f - q.successRate) * 100.0f));
    // Converting a double outside the range of uint32_t is undefined, so it is bounded first; a
    // success rate above 1, for instance, would give a negative figure and becomes 0.
    failure = std::clamp(failure, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    out.push_back({q.theme, q.enonce, q.reponse, std::nullopt, q.successRate,
                   "Taux d'échec élevé (" + std::to_string(static_cast<std::uint32_t>(failure)) + "%)", "high",
                   std::nullopt});
  }
  for (const auto& q : a.mediumQuestions) {
    if (out.size() >= limit) break;
    out.push_back(
        {q.theme, q.enonce, q.reponse, std::nullopt, q.successRate, "Thème en difficulté", "medium", std::nullopt});
  }
  // Runs once the list is cut: a declining theme raises the priority of the entries kept, but
  // neither reorders them nor brings in a question the limit left out.
  for (auto& s : out) {
    auto t = std::find_if(a.themesSummary.begin(), a.themesSummary.end(),
                          [&](const ThemeSummary& x) { return x.theme == s.theme; });
    if (t != a.themesSummary.end() && t->trend == "declining") {
      s.priority = "high";
      s.reason += " (thème en baisse)";
    }
  }
  return out;
}

// Keeps only the evaluations that have results and answers, and averages their global rates; the
// totals therefore count these and not the whole of `listed`.
EvaluationsOverview evaluations_overview(const std::vector<models::EvaluationDto>& listed) {
  EvaluationsOverview o;
  std::vector<models::EvaluationDto> kept;
  float sum = 0;
  for (const auto& ev : listed) {
    if (!ev.results || no_answers(ev)) continue;
    // Copied because the sort below reorders them and `listed` is const.
    kept.push_back(ev);
    sum += global_rate(ev).value_or(0.0f);
  }
  sort_oldest_first(kept);
  for (const auto& ev : kept)
    o.evaluations.push_back({ev.id, ev.classe, ev.dateCreated, ev.questionCount, ev.results->participants,
                             global_rate(ev).value_or(0.0f)});
  o.totalEvaluations = static_cast<std::uint32_t>(o.evaluations.size());
  // Each evaluation weighs the same, whatever its number of participants or questions. With none
  // kept the average is 0, which avoids dividing by zero.
  o.avgSuccessRate = o.evaluations.empty() ? 0.0f : sum / static_cast<float>(o.evaluations.size());
  return o;
}

namespace {

// One list per record; every key is the member's name.
constexpr auto question_fields = [](auto& r, auto&& f) {
  // Renaming a member here also renames its JSON key, which readers of the output depend on.
  VZ_FIELDS(f, r, theme, enonce, reponse, successRate, evalCount, totalAttempts, sourceEvalIds);
};
constexpr auto theme_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, theme, questionCount, avgSuccessRate, trend, evalCount);
};
constexpr auto analysis_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, classe, level, period, totalEvaluations, totalQuestionsAnalyzed, weakQuestions, mediumQuestions,
            strongQuestions, themesSummary, suggestions);
};
constexpr auto suggestion_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, theme, enonce, reponse, details, successRate, reason, priority, sourceTemplate);
};
constexpr auto overview_evaluation_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, id, classe, dateCreated, questionCount, participants, successRate);
};
constexpr auto overview_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, evaluations, totalEvaluations, avgSuccessRate); };

}  // namespace

nlohmann::ordered_json to_json(const QuestionAnalysis& q) { return json::write_fields(q, question_fields); }
nlohmann::ordered_json to_json(const ThemeSummary& t) { return json::write_fields(t, theme_fields); }
nlohmann::ordered_json to_json(const ClassEvalAnalysis& a) { return json::write_fields(a, analysis_fields); }
nlohmann::ordered_json to_json(const ReinforcementSuggestion& s) { return json::write_fields(s, suggestion_fields); }
nlohmann::ordered_json to_json(const OverviewEvaluation& e) { return json::write_fields(e, overview_evaluation_fields); }
nlohmann::ordered_json to_json(const EvaluationsOverview& o) { return json::write_fields(o, overview_fields); }

}  // namespace vz::evaluation
