#pragma once
// Several classes side by side over their evaluations with results.
//
//   std::vector<ClassComparison> rows;
//   for (auto& c : classes) rows.push_back(vz::evaluation::compare_class(c, class_evaluations(base, c, w)));
//   nlohmann::json answer = vz::evaluation::comparison_json(rows);   // keys in byte order
//
// compare_class (64-bit rates in percent): evalCount counts every evaluation given; those with
// participants above 0 and at least one answer each give a timeline point (global_rate of rates.hpp
// as a fraction, 0 when its denominator is 0) and, for each question paired with an answered result
// entry, its rate to the question's theme name. averageRate is the mean of the points. commonThemes: the themes of every class (none when
// there is no class), byte order.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/evaluation.hpp"

namespace vz::evaluation {

struct ThemePerformance {
  std::string theme;
  double successRate = 0;
};

struct TimelinePoint {
  std::string date;
  double successRate = 0;
};

struct ClassComparison {
  std::string classe;
  std::uint64_t evalCount = 0;
  double averageRate = 0;
  std::vector<ThemePerformance> themesPerformance;  // byte order of the theme
  std::vector<TimelinePoint> timeline;              // oldest first
};

ClassComparison compare_class(const std::string& classe, const std::vector<models::EvaluationDto>& oldest_first);
std::vector<std::string> common_themes(const std::vector<ClassComparison>& classes);
// {"classes": [...], "commonThemes": [...]}
nlohmann::json comparison_json(const std::vector<ClassComparison>& classes);

}  // namespace vz::evaluation
