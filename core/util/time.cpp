// Clock and RFC 3339 texts.
#include "core/util/time.hpp"

#include <charconv>
#include <ctime>

#include "core/util/civil_date.hpp"

namespace vz::util {

SystemTime SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

namespace {
const SystemClock kSystemClock;
// Process-wide and not owned: now() reads the time through this pointer, and ScopedClock swaps it.
const Clock* g_clock = &kSystemClock;

// Adds zeros up to width but never cuts a longer number. The zeros would come before a minus sign,
// so callers write the sign themselves and pass v without it.
void pad(std::string& out, long long v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) out += '0';
  out.append(buf, r.ptr);
}

// Division rounded towards minus infinity, where C++ rounds towards zero. Times before 1970 need
// it: -1 divided by 1000 gives -1 here, not 0.
long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

const Clock& clock() { return *g_clock; }

// Keeps only the address of c, so c must outlive this object. Nested scopes must end in reverse
// order, since each one puts back the clock it found.
ScopedClock::ScopedClock(const Clock& c) : previous_(g_clock) { g_clock = &c; }
ScopedClock::~ScopedClock() { g_clock = previous_; }

SystemTime now() { return g_clock->now(); }

std::int64_t to_millis(SystemTime t) {
  return floor_div(t.time_since_epoch().count(), 1000000LL);
}

std::int64_t now_millis() { return to_millis(now()); }

namespace {

// The text of a count of seconds since 1970 plus a fraction, at an offset east of UTC.
std::string rfc3339_text(long long secs, long long nanos, int offset_seconds) {
  // Shifting first lets the date and the time of day come from one number. With secs = -1 and no
  // offset, days is -1 and sod is 86399, which is 23:59:59 on 1969-12-31.
  long long local = secs + offset_seconds;
  long long days = floor_div(local, 86400);
  long long sod = local - days * 86400;
  CalendarDate d = civil_from_days(days);
  std::string out;
  if (d.year < 0) {
    out += '-';
    pad(out, -static_cast<long long>(d.year), 4);
  } else {
    pad(out, d.year, 4);
  }
  out += '-';
  pad(out, d.month, 2);
  out += '-';
  pad(out, d.day, 2);
  out += 'T';
  pad(out, sod / 3600, 2);
  out += ':';
  pad(out, (sod / 60) % 60, 2);
  out += ':';
  pad(out, sod % 60, 2);
  if (nanos != 0) {
    out += '.';
    if (nanos % 1000000 == 0)
      pad(out, nanos / 1000000, 3);
    else if (nanos % 1000 == 0)
      pad(out, nanos / 1000, 6);
    else
      pad(out, nanos, 9);
  }
  int off = offset_seconds;
  out += off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  pad(out, off / 3600, 2);
  out += ':';
  pad(out, (off / 60) % 60, 2);
  return out;
}

// The offset in force at that very instant, so summer and winter times differ; 0 if the C library
// cannot convert the time.
int local_offset(long long secs) {
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace

std::string rfc3339_with_offset(SystemTime t, int offset_seconds) {
  // Flooring the seconds keeps the remainder between 0 and 999999999 even before 1970.
  const long long ns_total = t.time_since_epoch().count();
  long long secs = floor_div(ns_total, 1000000000LL);
  return rfc3339_text(secs, ns_total - secs * 1000000000LL, offset_seconds);
}

std::string rfc3339_local_seconds(long long secs) { return rfc3339_text(secs, 0, local_offset(secs)); }

std::string rfc3339_local(SystemTime t) {
  long long secs = floor_div(t.time_since_epoch().count(), 1000000000LL);
  return rfc3339_with_offset(t, local_offset(secs));
}

std::string rfc3339_local_now() { return rfc3339_local(now()); }

LocalDate local_date(SystemTime t) {
  long long secs = floor_div(t.time_since_epoch().count(), 1000000000LL);
  // The offset is added before the split into days, so 23:30 UTC at +02:00 falls on the next date.
  long long local = secs + local_offset(secs);
  CalendarDate d = civil_from_days(floor_div(local, 86400));
  return LocalDate{d.year, d.month, d.day};
}

}  // namespace vz::util
