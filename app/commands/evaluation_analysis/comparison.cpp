// Several classes side by side.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/evaluation/comparison.hpp"
#include "core/util/path_check.hpp"

namespace vz::evaluation_analysis {

// Compares several classes over one shared date window. The base path and dates are checked once,
// then each class yields a row, and the rows become a single JSON answer.
std::expected<nlohmann::json, std::string> compare_classes_analysis(const std::string& generated_base,
                                                                   const std::vector<std::string>& classes,
                                                                   const OptText& date_min, const OptText& date_max) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  auto window = read_window(date_min, date_max);
  if (!window) return std::unexpected(window.error());
  std::vector<evaluation::ClassComparison> rows;
  for (const auto& c : classes) {
    // The first refused class ends the whole comparison, and rows already computed are dropped
    // with it.
    if (auto ok = check_class_folder(c); !ok) return std::unexpected(ok.error());
    // Rows follow the order of the request, and a class named twice gives two rows.
    rows.push_back(evaluation::compare_class(c, evaluation::class_evaluations(*base, c, *window)));
  }
  return evaluation::comparison_json(rows);
}

}  // namespace vz::evaluation_analysis
