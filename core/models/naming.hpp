#pragma once
// Names of numbered series and of their files.
//
//   vz::models::parse_session_number("ZR12_15_09_2025_6A");                          // 12
//   vz::models::next_numbered_file_name("15_09_2025", "5A", pdf_folder, "pdf");      // "ZR2_15_09_2025_5A"
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vz::models {

// The run of ASCII digits right after a leading "ZR", read as an unsigned 32-bit number; 0 when the
// text does not begin with "ZR", when the run is empty or when it does not fit in 32 bits.
std::uint32_t parse_session_number(std::string_view id);

// An optional single "+" then one or more ASCII digits (leading zeros allowed), value within 32 bits.
std::optional<std::uint32_t> parse_u32_number(std::string_view text);

// Stem (no extension) for the next numbered file of a class and date in `folder`: "ZR_" + date + "_" +
// classe when no file "ZR[n]_" + date + "_" + classe + "." + extension counts, else "ZR" + (highest + 1)
// + "_" + date + "_" + classe. A file "ZR_..." counts as number 1. A missing or unreadable folder
// counts as empty. Neither text is tested here.
std::string next_numbered_file_name(std::string_view date, std::string_view classe,
                                    const std::filesystem::path& folder, std::string_view extension);

// Sort key of a series date text "DD_MM_YYYY": (year, month, day), each part read with
// parse_u32_number (0 when it does not read); (0, 0, 0) unless the text has exactly three parts.
struct DateSortKey {
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  friend auto operator<=>(const DateSortKey&, const DateSortKey&) = default;
};
DateSortKey date_sort_key(std::string_view date);

}  // namespace vz::models
