// School levels, "DD_MM_YYYY" dates and slugs.
#include "core/util/levels.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/util/utf8.hpp"

namespace vz::util {

std::string_view level_prefix(std::string_view name) {
  for (std::string_view lvl : kLevels)
    if (name.starts_with(lvl)) return lvl;
  return {};
}

std::string normalize_level(std::string_view name) {
  std::string_view lvl = level_prefix(name);
  return std::string(lvl.empty() ? name : lvl);
}

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return len[month - 1];
}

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
    if (v > (1ull << 33)) return false;
  }
  if (neg) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return false;
    out = static_cast<T>(-static_cast<long long>(v));
  } else {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
  }
  return true;
}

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
  if (two_digit_century && parts[2].size() == 2 && parts[2][0] >= '0' && parts[2][0] <= '9') year += 2000;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::unexpected(date_error(text));
  return CalendarDate{year, month, day};
}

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
  append_padded(out, d.year, 4);
  return out;
}

long long days_from_civil(const CalendarDate& d) {
  long long y = d.year;
  const long long m = d.month;
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  return CalendarDate{static_cast<int>(y), static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

unsigned weekday(const CalendarDate& d) {
  long long z = days_from_civil(d);  // 1970-01-01 was a Thursday (3 with Monday = 0)
  long long w = (z + 3) % 7;
  if (w < 0) w += 7;
  return static_cast<unsigned>(w);
}

namespace {
char fold(char32_t c) {
  switch (c) {
    case U'À': case U'Â': case U'Ä': case U'à': case U'á': case U'â': case U'ã': case U'ä': return 'a';
    case U'Ç': case U'ç': return 'c';
    case U'È': case U'É': case U'Ê': case U'Ë': case U'è': case U'é': case U'ê': case U'ë': return 'e';
    case U'ì': case U'í': case U'î': case U'ï': return 'i';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return 'o';
    case U'ù': case U'ú': case U'û': case U'ü': return 'u';
    case U'ÿ': return 'y';
    default: break;
  }
  if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) return static_cast<char>(c);
  if (c >= U'A' && c <= U'Z') return static_cast<char>(c - U'A' + U'a');
  return 0;
}
}  // namespace

std::string slugify(std::string_view text) {
  std::string out;
  bool sep = false;
  for (char32_t c : decode_utf8(text)) {
    char k = fold(c);
    if (k) {
      out += k;
      sep = false;
    } else if (!out.empty() && !sep) {
      out += '-';
      sep = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace vz::util
