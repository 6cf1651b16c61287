#pragma once
// Helpers shared by the template command sources.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include "core/util/log_targets.hpp"

namespace vz::templates::detail {

inline constexpr std::string_view kListingTarget = log_target::kTemplateListing;
inline constexpr std::string_view kPreviewTarget = log_target::kTemplatePreview;

// The file name / stem of a path as text, in its readable form when it is not UTF-8
// (vz::util::readable_name); empty when missing.
std::string file_name_text(const std::filesystem::path& p);
std::string stem_text(const std::filesystem::path& p);

// Whole milliseconds since `start` (truncated).
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string decimal(std::uint64_t n);

// Unicode lower-case mapping (accents kept).
std::string lower(std::string_view text);

}  // namespace vz::templates::detail
