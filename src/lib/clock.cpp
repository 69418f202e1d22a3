/*
 * Takes a wall-clock instant in milliseconds, pairs it with the zone's offset, writes the pair as
 * RFC 3339 text and builds the `Clock` variants. System and shifted readings pass through
 * `to_local`; the manual clock returns the offset it was given. Shifted and manual clocks share
 * atomics with whoever moves time, so a change shows at the next reading.
 */
#include "lib/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace caisse {

namespace {

// C++ division cuts toward zero, so a negative inexact quotient is lowered by one: -1 / 1000 gives
// -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

LocalTime to_local(std::int64_t unix_ms) {
  // tzset picks up a changed TZ (localtime_r alone need not).
  tzset();
  time_t secs = static_cast<time_t>(floor_div(unix_ms, 1000));
  struct tm tm {};
  if (localtime_r(&secs, &tm) == nullptr) return LocalTime{unix_ms, 0};
  return LocalTime{unix_ms, static_cast<std::int32_t>(tm.tm_gmtoff)};
}

LocalTime local_now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  return to_local(ms);
}

std::string rfc3339(const LocalTime& t) {
  const std::int32_t offset_s = written_offset_s(t.offset_s);
  std::int64_t local_ms = t.unix_ms + static_cast<std::int64_t>(offset_s) * 1000;
  time_t secs = static_cast<time_t>(floor_div(local_ms, 1000));
  // Floored seconds keep this within 0 to 999, even before 1970: local_ms -1 gives second -1 and
  // 999 ms.
  int millis = static_cast<int>(local_ms - static_cast<std::int64_t>(secs) * 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  int off_min = offset_s / 60;
  char sign = off_min < 0 ? '-' : '+';
  if (off_min < 0) off_min = -off_min;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis, sign, off_min / 60, off_min % 60);
  return buf;
}

Clock system_clock() {
  return Clock{local_now, [] { return std::chrono::steady_clock::now(); }};
}

Clock shifted_system_clock(std::shared_ptr<std::atomic<std::int64_t>> advance_ms) {
  return Clock{[advance_ms] {
                 LocalTime now = local_now();
                 // The offset is looked up again after the shift, so an advance across a
                 // daylight-saving change carries the new offset.
                 return to_local(now.unix_ms + advance_ms->load());
               },
               [advance_ms] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(advance_ms->load()); }};
}

Clock manual_clock(std::shared_ptr<ManualTime> time) {
  return Clock{[time] { return LocalTime{time->unix_ms.load(), time->offset_s.load()}; },
               [time] { return MonoTime{} + std::chrono::milliseconds(time->mono_ms.load()); }};
}

}  // namespace caisse
