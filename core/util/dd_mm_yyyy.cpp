// The one "DD_MM_YYYY" parser and writer.
#include "core/util/dd_mm_yyyy.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace vz::util {

namespace {

// One optional sign (allowed signs given), then at least one digit and only digits.
template <class T>
bool parse_decimal(std::string_view s, bool allow_minus, T& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Accumulate in 64 bits with an overflow guard.
  std::uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Stops long before 64 bits could wrap, yet above any 32-bit value, so the exact limit is left
    // to the tests below.
    if (v > (1ull << 33)) return false;
  }
  if (neg) {
    // A negative value may reach one further than the maximum, as in -2147483648 for 32 bits.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
    out = static_cast<T>(-static_cast<long long>(v));
  } else {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
  }
  return true;
}

// Keeps empty parts: "1__2025" gives three, and the empty month is then refused by parse_decimal.
std::vector<std::string_view> split_underscore(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto k = s.find('_', start);
    if (k == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, k - start));
    start = k + 1;
  }
}

std::string date_error(std::string_view text) {
  return "Date invalide '" + std::string(text) + "' : format attendu DD_MM_YYYY (ex: 15_09_2025)";
}

std::expected<CalendarDate, std::string> parse_date(std::string_view text, bool two_digit_century) {
  auto parts = split_underscore(text);
  if (parts.size() != 3) return std::unexpected(date_error(text));
  std::uint32_t day = 0, month = 0;
  std::int32_t year = 0;
  if (!parse_decimal(parts[0], false, day) || !parse_decimal(parts[1], false, month) ||
      !parse_decimal(parts[2], true, year))
    return std::unexpected(date_error(text));
  // Only two bare digits count as a short year: "25" becomes 2025, while "+5", "-5" and "0025"
  // keep their value. This must come before the day check, which needs the full year: 29_02_24 is
  // accepted because 2024 is a leap year.
  if (two_digit_century && parts[2].size() == 2 && parts[2][0] >= '0' && parts[2][0] <= '9') year += 2000;
  // The month is tested first, then the day against that month's length.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::unexpected(date_error(text));
  return CalendarDate{year, month, day};
}

// The sign is not counted in `width`: -5 with width 4 gives "-0005". Longer numbers are written
// whole.
void append_padded(std::string& out, long long v, int width) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  if (v < 0) out += '-';
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace

std::expected<CalendarDate, std::string> parse_dd_mm_yyyy(std::string_view text) { return parse_date(text, true); }

std::string format_dd_mm_yyyy(const CalendarDate& d) {
  std::string out;
  append_padded(out, d.day, 2);
  out += '_';
  append_padded(out, d.month, 2);
  out += '_';
  // Four digits let an early year survive a round trip: 25 is written "0025", which parse_date
  // does not move to 2025.
  append_padded(out, d.year, 4);
  return out;
}

}  // namespace vz::util
