// A class's period report, piece by piece.
#include "core/evaluation/period_report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "core/evaluation/internal.hpp"
#include "core/evaluation/rates.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::evaluation {

namespace {

// An optional "+" or "-", then at least one digit, within 32 bits.
std::optional<int> signed_year(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Tested at each digit, so a text of any length cannot overflow v. The bound is one above the
    // largest int because "-2147483648" is valid; the same digits without the minus are refused
    // below.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
  return static_cast<int>(v);
}

// Years a calendar date can be formed in (the range of the date type the reports use).
bool formable_year(int year) { return year >= -262144 && year <= 262143; }

std::string slashed(std::string text) {
  std::replace(text.begin(), text.end(), '_', '/');
  return text;
}

}  // namespace

std::expected<ReportPeriod, std::string> report_period(const std::optional<std::string>& school_year,
                                                       const std::optional<std::string>& date_min,
                                                       const std::optional<std::string>& date_max,
                                                       util::CalendarDate today) {
  ReportPeriod p;
  // A school year takes precedence: date_min and date_max are then not even parsed.
  if (school_year) {
    std::vector<std::string_view> parts;
    std::string_view rest = *school_year;
    // Empty parts are kept: "2024-" gives two parts and fails on the year, while "2024" or
    // "-2024-2025" fails on the number of parts.
    for (;;) {
      auto dash = rest.find('-');
      parts.push_back(rest.substr(0, dash));
      if (dash == std::string_view::npos) break;
      rest.remove_prefix(dash + 1);
    }
    if (parts.size() != 2)
      return std::unexpected("Format d'année scolaire invalide: " + *school_year + " (attendu YYYY-YYYY)");
    int years[2];
    for (int i = 0; i < 2; ++i) {
      auto y = signed_year(parts[i]);
      if (!y) return std::unexpected("Année invalide: " + std::string(parts[i]));
      years[i] = *y;
    }
    if (!formable_year(years[0])) return std::unexpected(std::string("Date de début invalide"));
    if (!formable_year(years[1])) return std::unexpected(std::string("Date de fin invalide"));
    // "2024-2025" runs from 1 September 2024 to 31 July 2025. The date texts are rebuilt from the
    // parsed numbers, so "+2024" gives "01_09_2024", while the label keeps the text as passed.
    p.start = {years[0], 9, 1};
    p.end = {years[1], 7, 31};
    p.dateMin = "01_09_" + std::to_string(years[0]);
    p.dateMax = "31_07_" + std::to_string(years[1]);
    p.label = "Année scolaire " + *school_year;
    return p;
  }
  if (date_min) {
    auto d = util::parse_dd_mm_yyyy(*date_min);
    if (!d) return std::unexpected(d.error());
    p.start = *d;
    p.dateMin = *date_min;
  } else {
    // The date and its text must name the same day, since the label is built from the text.
    p.start = {2020, 1, 1};
    p.dateMin = "01_01_2020";
  }
  if (date_max) {
    auto d = util::parse_dd_mm_yyyy(*date_max);
    if (!d) return std::unexpected(d.error());
    p.end = *d;
    p.dateMax = *date_max;
  } else {
    p.end = today;
    p.dateMax = util::format_dd_mm_yyyy(today);
  }
  p.label = "Période du " + slashed(p.dateMin) + " au " + slashed(p.dateMax);
  return p;
}

GeneratedThemes count_generated(const std::vector<models::QuestionSet>& sets) {
  GeneratedThemes g;
  g.sessions = sets.size();
  for (const auto& set : sets) {
    // Renewed for each set, so a theme gains at most one session per set: three questions of one
    // theme in a set add 3 questions and 1 session.
    std::set<std::string> seen;
    for (const auto& q : set.questions) {
      // A question without a statement counts nowhere, but its set is already in the session
      // total.
      if (q.enonce.empty()) continue;
      g.questions += 1;
      // themes_covered compares this text exactly with the theme names of the analysis, so both
      // sides must name a theme the same way.
      const std::string theme = template_creator::theme_name(q.theme);
      auto& c = g.themes[theme];
      c.questions += 1;
      if (seen.insert(theme).second) c.sessions += 1;
    }
  }
  return g;
}

ReportEvaluation report_evaluation(const models::EvaluationDto& ev) {
  ReportEvaluation r{ev.id, ev.dateCreated, ev.questionCount, global_rate(ev), {}};
  // A linear search keeps the themes distinct and in order of first appearance.
  for (const auto& q : ev.questions)
    if (auto t = theme_of(q); std::find(r.themes.begin(), r.themes.end(), t) == r.themes.end())
      r.themes.push_back(std::move(t));
  return r;
}

float overall_rate(const std::vector<ReportEvaluation>& evaluations) {
  float sum = 0;
  std::size_t n = 0;
  // An evaluation without a rate is left out of both sum and count: 50, none and 70 give 60.
  for (const auto& e : evaluations)
    if (e.successRate) {
      sum += *e.successRate;
      ++n;
    }
  return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

// Fits a least-squares line through the rates and judges its slope, in rate units per evaluation.
// Rates 70, 60, 50 (newest first) give n = 3, sx = 3, sy = 180, sxy = 200, sxx = 5, so the slope
// is (600 - 540) / 6 = 10, "improving".
std::string rate_trend(const std::vector<ReportEvaluation>& newest_first) {
  const std::size_t total = newest_first.size();
  float n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < total; ++i) {
    if (!newest_first[i].successRate) continue;
    // Counts from the oldest, so a rising rate gives a positive slope. An evaluation without a
    // rate still takes up its position, which keeps the spacing of the others.
    float x = static_cast<float>(total - 1 - i);
    float y = *newest_first[i].successRate;
    n += 1;
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  if (n < 2) return "stable";
  float d = n * sxx - sx * sx;
  // Guards the division below, as d is zero when the positions do not differ.
  if (std::fabs(d) <= 1.1920929e-7f) return "stable";
  float slope = (n * sxy - sx * sy) / d;
  if (slope > 2.0f) return "improving";
  if (slope < -2.0f) return "declining";
  return "stable";
}

// Expects a fraction, not a percentage; both bounds belong to the higher status, so exactly 0.4 is
// "in_progress".
std::string theme_status(float r) {
  if (r >= 0.7f) return "acquired";
  if (r >= 0.4f) return "in_progress";
  return "weak";
}

std::vector<ThemeCoverage> themes_covered(const GeneratedThemes& generated, const ClassEvalAnalysis& analysis) {
  std::vector<ThemeCoverage> out;
  // Driven by the generated themes: one that was evaluated but not generated in the period gets no
  // entry, and one generated but absent from the analysis stays "not_evaluated" without a rate.
  for (const auto& [theme, counts] : generated.themes) {
    ThemeCoverage c{theme, counts.sessions, counts.questions, std::nullopt, "not_evaluated"};
    auto it = std::find_if(analysis.themesSummary.begin(), analysis.themesSummary.end(),
                           [&](const ThemeSummary& t) { return t.theme == theme; });
    if (it != analysis.themesSummary.end()) {
      // The status is taken from the fraction before it is scaled: 0.55 gives "in_progress" and a
      // stored rate of 55.
      c.status = theme_status(it->avgSuccessRate);
      c.avgSuccessRate = it->avgSuccessRate * 100.0f;
    }
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// One list per record; every key is the member's name.
constexpr auto coverage_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, theme, sessionsCount, questionsCount, avgSuccessRate, status);
};
constexpr auto evaluation_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, id, date, questionCount, successRate, themes); };
// Renaming a member listed here also renames its key in the JSON.
constexpr auto report_fields = [](auto& r, auto&& f) {
  VZ_FIELDS(f, r, classe, level, periodLabel, dateMin, dateMax, totalSessions, totalQuestionsGenerated, themesCovered,
            evaluations, overallSuccessRate, overallTrend, analysis, generatedAt);
};

}  // namespace

nlohmann::ordered_json to_json(const ThemeCoverage& t) { return json::write_fields(t, coverage_fields); }
nlohmann::ordered_json to_json(const ReportEvaluation& e) { return json::write_fields(e, evaluation_fields); }
nlohmann::ordered_json to_json(const PeriodReport& r) { return json::write_fields(r, report_fields); }

}  // namespace vz::evaluation
