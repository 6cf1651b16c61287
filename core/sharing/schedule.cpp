/*
 * Turns a session date, a mode and a time of day into the text of a publication instant, and reads
 * such texts back. compute_publish_at checks the date, shifts it by the mode, then asks the C
 * library which instants show that local time and writes the latest. parse_rfc3339 uses calendar
 * arithmetic alone, so its result does not depend on TZ. Both share the digit and month-length
 * checks, and days_from_civil and civil_from_days undo each other.
 */
#include "core/sharing/schedule.hpp"
#include "core/util/civil_date.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <vector>

namespace vz::sharing {

namespace {

// Empty text is refused, so a missing piece such as the month in "12__2025" fails instead of
// reading as 0.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whole-text decimal: "+07" gives 7, while "++7", "7a" and a value outside T give none. Without
// allow_minus a leading '-' fails the digit test.
template <class T>
std::optional<T> read_decimal(std::string_view s, bool allow_minus) {
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    bool negative = s.front() == '-';
    // from_chars accepts no '+', so the sign is dropped here and an unsigned rest goes on to the
    // common path below.
    s.remove_prefix(1);
    if (!all_digits(s)) return std::nullopt;
    // from_chars takes the minus sign itself; put it back.
    if (negative) {
      std::string t = "-" + std::string(s);
      T v{};
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
      return v;
    }
  }
  if (!all_digits(s)) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table; both callers test the month earlier in the same
// condition.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

struct TimeOfDay {
  int hour = 6;
  int minute = 0;
};

// "%H:%M": one or two digits each, nothing around.
TimeOfDay read_time_of_day(std::string_view t) {
  // Each refusal returns the struct's defaults, 06:00. "7:5" reads as 07:05, but "24:00" and
  // "18:45:00" fall back, the latter because all after the first colon counts as minutes.
  auto colon = t.find(':');
  if (colon == std::string_view::npos) return {};
  auto h = t.substr(0, colon);
  auto m = t.substr(colon + 1);
  if (h.empty() || h.size() > 2 || m.empty() || m.size() > 2 || !all_digits(h) || !all_digits(m)) return {};
  int hv = 0, mv = 0;
  std::from_chars(h.data(), h.data() + h.size(), hv);
  std::from_chars(m.data(), m.data() + m.size(), mv);
  if (hv > 23 || mv > 59) return {};
  return {hv, mv};
}

// Every instant whose local time (TZ) is this wall-clock time: none in a skipped hour, two in a
// repeated one.
std::vector<std::time_t> local_instants(CivilDate d, TimeOfDay t) {
  std::vector<std::time_t> out;
  // Tries standard time, summer time and the zone's own choice. An ordinary time can be found
  // twice, so the list may hold duplicates; the caller only takes the maximum.
  for (int dst : {0, 1, -1}) {
    // Built afresh on each pass because mktime normalises the fields it is given.
    std::tm tm{};
    tm.tm_year = static_cast<int>(d.year - 1900);
    tm.tm_mon = static_cast<int>(d.month) - 1;
    tm.tm_mday = static_cast<int>(d.day);
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_isdst = dst;
    std::time_t v = std::mktime(&tm);
    std::tm back{};
    if (!localtime_r(&v, &back)) continue;
    // mktime shifts a time that does not exist, or that carries the wrong summer-time flag, rather
    // than failing. Only an instant that converts back to the same wall clock is kept.
    if (back.tm_year + 1900 != d.year || back.tm_mon + 1 != static_cast<int>(d.month) ||
        back.tm_mday != static_cast<int>(d.day) || back.tm_hour != t.hour || back.tm_min != t.minute ||
        back.tm_sec != 0)
      continue;
    out.push_back(v);
  }
  return out;
}

}  // namespace

std::vector<std::string> date_pieces(std::string_view date) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    auto at = date.find('_', start);
    pieces.emplace_back(date.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::int64_t days_from_civil(CivilDate d) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. 1970-01-01 has y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
  // + 135080 - 719468 is 0.
  std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (static_cast<std::int64_t>(d.month) + 9) % 12;
  std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: doe 135080 gives (135080 - 92 + 3 - 0) / 365 =
  // 369.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year, undoing the shift in
  // days_from_civil.
  return {y + (m <= 2 ? 1 : 0), m, d};
}


std::expected<std::string, std::string> compute_publish_at(std::string_view date, std::string_view mode,
                                                           std::string_view time_of_day) {
  const TimeOfDay tod = read_time_of_day(time_of_day);
  const auto pieces = date_pieces(date);
  if (pieces.size() != 3) return std::unexpected("Invalid date format: " + std::string(date));
  auto day = read_decimal<std::uint32_t>(pieces[0], false);
  if (!day) return std::unexpected(std::string("Invalid day"));
  auto month = read_decimal<std::uint32_t>(pieces[1], false);
  if (!month) return std::unexpected(std::string("Invalid month"));
  auto year = read_decimal<std::int32_t>(pieces[2], true);
  if (!year) return std::unexpected(std::string("Invalid year"));
  // The month is tested before days_in_month uses it. This runs before the mode is looked at, so a
  // bad date fails even when today's date would replace it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
    return std::unexpected("Invalid date: " + std::string(date));

  CivilDate chosen{*year, *month, *day};
  if (mode == "before_date") {
    // Going through the day count crosses month and year ends: 01_03_2024 becomes 29 February
    // 2024.
    chosen = civil_from_days(days_from_civil(chosen) - 1);
  } else if (mode != "on_date") {
    auto today = util::local_date(util::now());
    chosen = {today.year, today.month, today.day};
  }
  auto instants = local_instants(chosen, tod);
  if (instants.empty()) return std::unexpected("Impossible de convertir la date/heure locale pour " + std::string(date));
  // In Europe/Paris 02:30 on 2025-10-26 occurs at +02:00 and again an hour later at +01:00; the
  // second is taken.
  std::time_t later = instants.front();
  for (auto v : instants) later = std::max(later, v);
  // In seconds: a nanosecond time point would wrap past 2262.
  return util::rfc3339_local_seconds(later);
}

std::optional<Rfc3339> parse_rfc3339(std::string_view s) {
  auto num = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > s.size()) return std::nullopt;
    auto part = s.substr(at, n);
    if (!all_digits(part)) return std::nullopt;
    int v = 0;
    std::from_chars(part.data(), part.data() + n, v);
    return v;
  };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
  // The seconds were read from positions 17 and 18, so the text has at least 19 characters and the
  // fixed indexes here and below are in range.
  if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || static_cast<unsigned>(*d) > days_in_month(*y, *mo)) return std::nullopt;
  if (*h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
    std::int64_t scale = 100'000'000;
    // Scales by position, so ".5" adds 500000000; digits past the ninth are accepted but dropped.
    for (std::size_t i = start; i < at && i < start + 9; ++i, scale /= 10) nanos += (s[i] - '0') * scale;
  }
  if (at >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    auto oh = num(at + 1, 2), om = num(at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  CivilDate local{*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d)};
  // The offset is subtracted to reach UTC: 06:00 at +02:00 is 04:00. A leap second 60 counts as
  // 59.
  std::int64_t secs = days_from_civil(local) * 86400 + *h * 3600 + *mi * 60 + std::min(*se, 59) - offset;
  // The time point saturates where nanoseconds end (2262): such an instant is never due.
  constexpr std::int64_t kLastSecond = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  // The last second was lowered by one so that adding a fraction of up to 999999999 ns cannot
  // overflow.
  constexpr std::int64_t kFirstSecond = -kLastSecond;
  auto instant = util::SystemTime(std::chrono::seconds(std::clamp(secs, kFirstSecond, kLastSecond))) +
                 std::chrono::nanoseconds(nanos);
  // Only the instant is clamped; seconds keeps the unclamped count, and the date stays the one
  // written, not the UTC one.
  return Rfc3339{instant, local, secs};
}

}  // namespace vz::sharing
