#pragma once
// When a queued publication falls due: the instant `publishAt` from a session date, a scheduling
// mode and a time of day, in the machine's local time zone (TZ), and the reading of such instants.
//
//   auto at = vz::sharing::compute_publish_at("15_09_2025", "before_date", "18:45");
//   // TZ=Europe/Paris: "2025-09-14T18:45:00+02:00"
//   auto t = vz::sharing::parse_rfc3339("2025-09-12T06:00:00+02:00");   // optional instant
//
// compute_publish_at: the time of day reads as H:MM / HH:MM (hours 0-23, minutes 0-59), anything else
// stands for 06:00; the date "D_M_Y" must split into three pieces at "_" ("Invalid date format: <date>"),
// day and month unsigned decimals with an optional "+" ("Invalid day", "Invalid month"), the year a
// signed 32-bit decimal ("Invalid year"), together a Gregorian date ("Invalid date: <date>"), checked
// in every mode. "on_date" plans the date itself, "before_date" the day before, any other mode today's
// local date (the clock of core/util/time). A local time skipped when the clocks go forward fails with
// "Impossible de convertir la date/heure locale pour <date>"; one repeated when they go back takes the
// later instant. The answer has no fraction and the numeric local offset (never "Z").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/time.hpp"
#include "core/util/civil_date.hpp"

namespace vz::sharing {

std::expected<std::string, std::string> compute_publish_at(std::string_view date, std::string_view mode,
                                                           std::string_view time_of_day);

// The pieces of a session date text split at every "_" ("12_09_2025" -> 12, 09, 2025; "" -> one piece).
std::vector<std::string> date_pieces(std::string_view date);

// A civil date.
struct CivilDate {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// An RFC 3339 date-time: "YYYY-MM-DD", "T", "t" or a space, "HH:MM:SS", an optional fraction, then "Z",
// "z" or "+HH:MM" / "-HH:MM".
struct Rfc3339 {
  util::SystemTime instant;  // held at the ends of the nanosecond range (years before 1678, after 2262)
  CivilDate local_date;      // the calendar date in the text's own offset
  std::int64_t seconds = 0;  // since 1970, exact for years 1 to 9999
};
std::optional<Rfc3339> parse_rfc3339(std::string_view text);

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_from_civil(CivilDate d);
CivilDate civil_from_days(std::int64_t days);

}  // namespace vz::sharing
