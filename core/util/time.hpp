#pragma once
// Time helpers: RFC 3339 local date-time with offset, milliseconds since the epoch, an injectable clock.
//
//   std::string now = vz::util::rfc3339_local_now();         // "2025-09-15T08:30:00.123+02:00"
//   vz::util::FixedClock clock(tp);  vz::util::ScopedClock use(clock);   // tests: fixed time
//   std::int64_t ms = vz::util::now_millis();
//
// Fraction: none when the sub-second part is zero; otherwise 3 digits when it is a whole number of
// milliseconds, 6 when a whole number of microseconds, else 9. The offset is the local one ("+02:00",
// "-05:00", "+00:00"; never "Z"), taken from the C library's time zone (TZ).
#include <chrono>
#include <cstdint>
#include <string>

namespace vz::util {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  SystemTime now() const override;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(SystemTime t) : t_(t) {}
  SystemTime now() const override { return t_; }
  void set(SystemTime t) { t_ = t; }
  void advance(std::chrono::nanoseconds d) { t_ += d; }

 private:
  SystemTime t_;
};

// The clock every helper below uses (the system clock unless a test installs another).
const Clock& clock();
// Installs `c` for the scope (process-wide; tests only). Not thread-safe against concurrent readers.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& c);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

SystemTime now();
std::int64_t now_millis();  // milliseconds since 1970-01-01T00:00:00Z
std::int64_t to_millis(SystemTime t);

std::string rfc3339_local(SystemTime t);
std::string rfc3339_local_now();
// Same rules with an explicit offset in seconds east of UTC (for tests and fixed zones).
std::string rfc3339_with_offset(SystemTime t, int offset_seconds);
// Same rules for a whole count of seconds since 1970, in the local time zone: no nanosecond time
// point, so any year 1 to 9999 is written as it is.
std::string rfc3339_local_seconds(long long secs);

// Local calendar date of a time: {year, month 1-12, day 1-31}.
struct LocalDate {
  int year;
  unsigned month;
  unsigned day;
};
LocalDate local_date(SystemTime t);

}  // namespace vz::util
