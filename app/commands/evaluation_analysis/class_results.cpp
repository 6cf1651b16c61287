// The class analysis, its reinforcement list, the count of available sets and the overview.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include <algorithm>

#include "core/evaluation/generated_sets.hpp"
#include "core/models/class_label.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/path_check.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::evaluation_analysis {

// Answers four read-only requests about a class or a group of evaluations, each checking the base
// path before anything else. The class analysis turns dates and class into a window of
// evaluations, and the reinforcement list is derived from that same analysis. The count works on
// generated question sets instead of evaluations, and the overview reads the listed evaluations
// one by one. Refused arguments come back as error text, while the overview leaves out single
// evaluations it cannot read.
std::expected<evaluation::ClassEvalAnalysis, std::string> analyze_class_eval_results(
    const std::string& generated_base, const std::string& classe, const OptText& date_min, const OptText& date_max) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto window = read_window(date_min, date_max);
  if (!window) return std::unexpected(window.error());
  if (auto ok = check_class_folder(classe); !ok) return std::unexpected(ok.error());
  // The period repeats the dates as they were typed, with "" for a missing side: only date_min
  // given as 01_09_2024 makes ("01_09_2024", ""). With neither date it stays empty, which tells an
  // unbounded analysis from a bounded one.
  std::optional<std::pair<std::string, std::string>> period;
  if (date_min || date_max) period.emplace(date_min.value_or(""), date_max.value_or(""));
  return evaluation::analyze_class(classe, std::move(period), evaluation::class_evaluations(*base, classe, *window));
}

std::expected<std::vector<evaluation::ReinforcementSuggestion>, std::string> suggest_reinforcement_questions(
    const std::string& generated_base, const std::string& classe, std::optional<std::uint64_t> max_suggestions) {
  // No dates are passed, so suggestions rest on the class's evaluations of any date.
  auto analysis = analyze_class_eval_results(generated_base, classe, std::nullopt, std::nullopt);
  if (!analysis) return std::unexpected(analysis.error());
  // Only an absent limit becomes 10; an explicit 0 is handed on as 0.
  return evaluation::reinforcement_suggestions(*analysis, max_suggestions.value_or(10));
}

std::expected<nlohmann::json, std::string> count_evaluation_questions(const std::string& generated_base,
                                                                     const std::string& classe,
                                                                     const std::string& date_min,
                                                                     const std::string& date_max,
                                                                     const OptText& fallback_level,
                                                                     std::optional<std::uint64_t> question_count) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  // The class read as the creation reads it: "5e C" is 5c, a class the planning lacks is refused.
  auto typed = models::class_id_as_typed(*base, classe);
  if (!typed) return std::unexpected(typed.error());
  // Both dates are required here, unlike in the analysis above, so read_window with its optional
  // bounds is not used.
  auto from = util::parse_dd_mm_yyyy(date_min);
  if (!from) return std::unexpected(from.error());
  auto to = util::parse_dd_mm_yyyy(date_max);
  if (!to) return std::unexpected(to.error());
  auto level = models::class_test_level({*base}, *typed, fallback_level);
  if (!level) return std::unexpected(level.error());
  // The sets are loaded by level index, so a level without one ends in the unknown-level text,
  // which names the class as it was read and not the raw argument.
  auto index = models::evaluation_level_index(level->level);
  if (!index) return std::unexpected(models::unknown_class_level_text(*typed));
  // `level` keeps ownership of the series and only lends the pointer, so it has to stay alive
  // through this call.
  auto sets = evaluation::load_generated_sets(*base, *index, *from, *to, level->owner, level->series.get());
  if (!sets) return std::unexpected("Erreur de chargement: " + sets.error().message);
  // The questions a test can draw from them, by the rule the preview and the creation follow.
  const auto offer = models::window_offer(*sets);
  nlohmann::json out{{"totalQuestionSets", static_cast<std::uint64_t>(offer.sets)},
                     {"estimatedIndividualQuestions", static_cast<std::uint64_t>(offer.questions)}};
  // An absent count and a count of 0 both ask for at least one question, so an offer of zero
  // questions still falls short and can be explained. The key is added only when there is a reason
  // to give.
  if (auto why = models::class_test_shortfall(offer, std::max<std::uint64_t>(question_count.value_or(1), 1), offer.questions))
    out["shortfall"] = *why;
  return out;
}

std::expected<evaluation::EvaluationsOverview, std::string> get_evaluations_analysis_overview(
    const std::string& generated_base, const OptText& level, const OptText& classe) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto listed = models::list_evaluations(generated_base, level, classe);
  if (!listed) return std::unexpected(listed.error());
  std::vector<models::EvaluationDto> evs;
  for (const auto& s : *listed) {
    // The level becomes part of a file path on the next line, so it is checked first. An entry
    // that fails is skipped and does not spoil the overview.
    if (!models::check_evaluation_folder(s.level)) continue;
    auto ev = models::read_evaluation(models::evaluation_file_path(*base, s.level, s.id));
    // An evaluation that cannot be read is left out, and the overview covers the others.
    if (ev) evs.push_back(std::move(*ev));
  }
  return evaluation::evaluations_overview(evs);
}

}  // namespace vz::evaluation_analysis
