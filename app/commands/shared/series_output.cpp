/*
 * Names, recognises and removes the page images drawn from a series' PDF: the removal reads each
 * file name in the folder back into a page number and deletes the images numbered above a limit.
 */
#include "app/commands/shared/series_output.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/path_check.hpp"

namespace vz::shared {
namespace fs = std::filesystem;

fs::path page_image(const fs::path& folder, std::string_view stem, int n) {
  return folder / (std::string(stem) + "_page_" + json::number_text(n) + ".png");
}

std::optional<std::size_t> page_image_number(std::string_view name, std::string_view stem) {
  constexpr std::string_view kLead = "_page_", kExt = ".png";
  if (!name.starts_with(stem)) return std::nullopt;
  name.remove_prefix(stem.size());
  if (!name.starts_with(kLead) || !name.ends_with(kExt)) return std::nullopt;
  const std::string_view digits = name.substr(kLead.size(), name.size() - kLead.size() - kExt.size());
  // "_page_.png" gives no digits, and "0" or "07" is refused, so a number found is at least 1.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  std::size_t n = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits must fill the whole part: "1_page_2" stops after the 1 and is refused, as is a number
  // too large for size_t.
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void remove_page_images_beyond(const fs::path& folder, std::string_view stem, std::size_t keep) {
  // Collected first, because it is unspecified whether an iterator still sees entries removed
  // while it runs.
  std::vector<fs::path> stale;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (auto n = page_image_number(it->path().filename().native(), stem); n && *n > keep) stale.push_back(it->path());
  for (const auto& p : stale) {
    std::error_code rm;
    fs::remove(p, rm);
    if (rm) util::logger(log_target::kCompilation)->warn("Page non supprimée {} : {}", util::path_display(p), rm.message());
  }
}

bool remove_series_output(const fs::path& final_pdf) {
  const bool removed = latex::remove_final_pdf(final_pdf);
  // The images go even when the PDF stayed; the result speaks for the PDF alone.
  remove_page_images_beyond(final_pdf.parent_path(), final_pdf.stem().native(), 0);
  return removed;
}

}  // namespace vz::shared
