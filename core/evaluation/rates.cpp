// Success rates and the evaluations of a class.
#include "core/evaluation/rates.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

bool answered(const models::EvalQuestionResultDto& r) { return r.success > 0 || r.partial > 0 || r.failure > 0; }

bool no_answers(const EvaluationDto& ev) {
  // Without pupils nothing could be answered: that sitting keeps its own rules (a rate of 0).
  if (!ev.results || ev.results->participants == 0 || ev.results->perQuestion.empty()) return false;
  // none_of is true on an empty range, so the guard above has to turn away an evaluation without
  // entries first.
  return std::none_of(ev.results->perQuestion.begin(), ev.results->perQuestion.end(),
                      [](const auto& r) { return answered(r); });
}

std::string theme_of(const models::EvalQuestionDto& q) { return template_creator::theme_name(q.theme); }

std::optional<float> question_rate(const models::EvalResultsDto& r, std::size_t entry) {
  // The range test comes first because the last test indexes perQuestion; the participants test
  // keeps the division below away from zero.
  if (entry >= r.perQuestion.size() || r.participants == 0 || !answered(r.perQuestion[entry])) return std::nullopt;
  return static_cast<float>(r.perQuestion[entry].success) / static_cast<float>(r.participants) * 100.0f;
}

std::uint64_t success_sum(const models::EvalResultsDto& r) {
  std::uint64_t s = 0;
  // Unanswered entries need no filter here, since their success count is 0.
  for (const auto& e : r.perQuestion) s += e.success;
  return s;
}

std::uint64_t rate_denominator(const EvaluationDto& ev) {
  if (!ev.results) return 0;
  std::uint64_t counted = ev.questionCount;
  const auto& per = ev.results->perQuestion;
  // Only entries below questionCount are deducted, so the unsigned counter cannot pass below zero.
  // With questionCount 4 and five entries, the second and fifth unanswered, only the second is
  // taken off: 3 questions count, and 10 participants give 30. A question without an entry still
  // counts.
  for (std::size_t i = 0; i < per.size() && i < ev.questionCount; ++i)
    if (!answered(per[i])) --counted;
  return static_cast<std::uint64_t>(ev.results->participants) * counted;
}

std::optional<float> global_rate(const EvaluationDto& ev) {
  auto p = rate_denominator(ev);
  // Zero also stands for missing results, so the dereference below is reached only when they
  // exist. 12 successes over 30 give 40 percent.
  if (p == 0) return std::nullopt;
  return static_cast<float>(success_sum(*ev.results)) / static_cast<float>(p) * 100.0f;
}

std::string whole_percent_text(float rate) {
  if (!std::isfinite(rate)) return json::number_text(static_cast<std::int64_t>(0));
  // nearbyint follows the current rounding mode, which is to-nearest-even unless changed.
  double r = std::nearbyint(static_cast<double>(rate));
  // Just under 2^63 (about 9.22e18), so that the cast to a signed 64-bit integer stays in range
  // after the clamp.
  constexpr double kMax = 9.0e18;
  r = std::clamp(r, -kMax, kMax);
  return json::number_text(static_cast<std::int64_t>(r));
}

util::CalendarDate created_date(const EvaluationDto& ev) {
  auto d = util::parse_dd_mm_yyyy(ev.dateCreated);
  return d ? *d : util::CalendarDate{1970, 1, 1};
}

void sort_oldest_first(std::vector<EvaluationDto>& evs) {
  // Sorting pairs of date and index parses each date once and leaves the evaluations in place
  // until the final order is known; each index occurs once, so no element is moved from twice.
  std::vector<std::pair<util::CalendarDate, std::size_t>> keys;
  keys.reserve(evs.size());
  for (std::size_t i = 0; i < evs.size(); ++i) keys.emplace_back(created_date(evs[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EvaluationDto> out;
  out.reserve(evs.size());
  for (const auto& k : keys) out.push_back(std::move(evs[k.second]));
  evs = std::move(out);
}

bool DateWindow::contains(const EvaluationDto& ev) const {
  auto d = util::parse_dd_mm_yyyy(ev.dateCreated);
  if (!d) return true;
  if (min && *d < *min) return false;
  if (max && *d > *max) return false;
  return true;
}

std::vector<EvaluationDto> class_evaluations(const fs::path& base, std::string_view classe,
                                             const DateWindow& window) {
  std::vector<EvaluationDto> kept;
  // The class's level folder and the folders its tests were stored in before.
  for (const auto& folder : models::class_evaluation_folders(base, classe)) {
    std::error_code ec;
    fs::directory_iterator it(base / folder / "evaluations", ec);
    // A folder that cannot be opened sets ec and skips the loop; an error while advancing ends it
    // and keeps what was already read.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const auto& path = it->path();
      if (path.extension() != ".json") continue;
      auto ev = models::read_evaluation(path);
      if (!ev || ev->classe != classe || !ev->results || !window.contains(*ev)) continue;
      kept.push_back(std::move(*ev));
    }
  }
  // Sorted only after all folders are merged, so the date order runs across them.
  sort_oldest_first(kept);
  return kept;
}

}  // namespace vz::evaluation
