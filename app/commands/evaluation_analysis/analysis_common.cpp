// Argument checks shared by the analysis commands.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/levels.hpp"
#include "core/util/dd_mm_yyyy.hpp"

namespace vz::evaluation_analysis {

// Turns optional date texts into a window and checks the folder behind a class name. date_min is
// parsed first, so when both are bad its error is the one reported; an absent bound leaves its
// side of the window as constructed.
std::expected<evaluation::DateWindow, std::string> read_window(const OptText& date_min, const OptText& date_max) {
  evaluation::DateWindow w;
  if (date_min) {
    auto d = util::parse_dd_mm_yyyy(*date_min);
    if (!d) return std::unexpected(d.error());
    w.min = *d;
  }
  if (date_max) {
    auto d = util::parse_dd_mm_yyyy(*date_max);
    if (!d) return std::unexpected(d.error());
    w.max = *d;
  }
  return w;
}

// Folders are checked under the normalized level, not the class text as typed.
std::expected<void, std::string> check_class_folder(const std::string& classe) {
  return models::check_evaluation_folder(util::normalize_level(classe));
}

}  // namespace vz::evaluation_analysis
