#include "app/commands/shared/series_output.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "core/latex/deferred_compression.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/path_check.hpp"

namespace vz::shared {
namespace fs = std::filesystem;

bool remove_series_output(const fs::path& final_pdf) {
  const bool removed = latex::remove_final_pdf(final_pdf);
  const std::string lead = final_pdf.stem().native() + "_page_";
  std::vector<fs::path> pages;
  std::error_code ec;
  for (fs::directory_iterator it(final_pdf.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(lead) || !name.ends_with(".png")) continue;
    const std::string_view number = std::string_view(name).substr(lead.size(), name.size() - lead.size() - 4);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pages.push_back(it->path());
  }
  for (const auto& p : pages) {
    std::error_code rm;
    fs::remove(p, rm);
    if (rm) util::logger(log_target::kCompilation)->warn("Page non supprimée {} : {}", util::path_display(p), rm.message());
  }
  return removed;
}

}  // namespace vz::shared
