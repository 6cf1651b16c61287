// The period report of a class.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/evaluation/generated_sets.hpp"
#include "core/evaluation/rates.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/path_check.hpp"
#include "core/util/time.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation_analysis {

// Assembles the report of one class by filling its fields step by step. The period is settled
// first, because the generated sets and the evaluations are both selected by its start and end.
// The evaluations give the overall rate and trend, and the class analysis is combined with the
// generated themes at the end. A refused path or period, a failed listing or a failed analysis
// ends the report with an error text.
std::expected<evaluation::PeriodReport, std::string> generate_period_report(const std::string& generated_base,
                                                                           const std::string& classe,
                                                                           const OptText& date_min,
                                                                           const OptText& date_max,
                                                                           const OptText& school_year) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  evaluation::PeriodReport report;
  report.classe = classe;
  {
    const auto folders = models::class_evaluation_folders(*base, classe);
    // The first folder found for the class names the level; with none, the level is derived from
    // the class name alone.
    report.level = folders.empty() ? util::normalize_level(classe) : folders.front();
  }

  // The clock is read once, so the date that settles the period and the generatedAt stamp come
  // from the same instant, even around midnight.
  auto now = util::now();
  auto local = util::local_date(now);
  auto period = evaluation::report_period(school_year, date_min, date_max, {local.year, local.month, local.day});
  if (!period) return std::unexpected(period.error());
  report.periodLabel = period->label;
  report.dateMin = period->dateMin;
  report.dateMax = period->dateMax;

  // What was generated for the level: a loading failure only makes the report poorer.
  evaluation::GeneratedThemes generated;
  // Each of the three steps needs the one before it, and a failure at any of them leaves
  // `generated` as constructed, with no error passed on.
  if (auto level = models::class_test_level({*base}, classe, std::nullopt)) {
    if (auto index = models::evaluation_level_index(level->level))
      if (auto sets = evaluation::load_generated_sets(*base, *index, period->start, period->end, level->owner,
                                                          level->series.get()))
        generated = evaluation::count_generated(*sets);
  }
  report.totalSessions = generated.sessions;
  report.totalQuestionsGenerated = generated.questions;

  // Unlike the sets above, the evaluations are essential, so a listing failure ends the report.
  auto listed = models::list_evaluations(generated_base, std::nullopt, classe);
  if (!listed) return std::unexpected(listed.error());
  // The evaluations of the report's period only, as the analysis below reads them: the average
  // rate and the suggestions speak of the same evaluations.
  const evaluation::DateWindow window{period->start, period->end};
  for (const auto& s : *listed) {
    // The level goes into the file path below, so an entry whose level is not a plain folder name
    // is skipped beforehand.
    if (!models::check_evaluation_folder(s.level)) continue;
    auto ev = models::read_evaluation(models::evaluation_file_path(*base, s.level, s.id));
    // The date test needs the evaluation's content, so it can only follow a successful read;
    // unreadable files are passed over.
    if (ev && window.contains(*ev)) report.evaluations.push_back(evaluation::report_evaluation(*ev));
  }
  // The rate must wait until the loop has collected the evaluations, as must the trend below.
  report.overallSuccessRate = evaluation::overall_rate(report.evaluations);

  // This call checks the class folder itself, so a refused class yields an error here and not a
  // partly filled report.
  auto analysis = analyze_class_eval_results(generated_base, classe, date_min, date_max);
  if (!analysis) return std::unexpected(analysis.error());
  report.analysis = std::move(*analysis);

  report.overallTrend = evaluation::rate_trend(report.evaluations);
  // Reads report.analysis, so it has to stay below the move that fills it; `*analysis` is no
  // longer usable by then.
  report.themesCovered = evaluation::themes_covered(generated, report.analysis);
  report.generatedAt = util::rfc3339_local(now);
  return report;
}

}  // namespace vz::evaluation_analysis
