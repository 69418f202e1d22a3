// The till's two clocks: the local wall clock (an instant with the local
// offset from UTC, written as RFC 3339 in the database and on the wire) and a
// monotonic clock for elapsed-time rules (idle lock, last server contact).
// Both sit behind `Clock` so tests and the test host can move time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace caisse {

// One reading of the wall clock: the instant and the local zone's offset
// from UTC at that instant.
struct LocalTime {
  std::int64_t unix_ms = 0;    // milliseconds since the Unix epoch
  std::int32_t offset_s = 0;   // local time minus UTC, in seconds
  bool operator==(const LocalTime&) const = default;
};

using MonoTime = std::chrono::steady_clock::time_point;

// The system's precise time in the process's local zone (TZ); cannot fail.
LocalTime local_now();
// An instant in the process's local zone.
LocalTime to_local(std::int64_t unix_ms);

// RFC 3339 with exactly three fractional digits (truncated) and a numeric
// offset, never "Z": 2026-03-14T09:26:53.589+00:00, …+05:30, …-03:30.
std::string rfc3339(const LocalTime& t);

// The offset as it can be written (whole minutes, cut toward zero). A zone
// such as local mean time is seconds off whole minutes: the written local
// time is then taken at this offset, so that text and offset name the
// reading's instant.
constexpr std::int32_t written_offset_s(std::int32_t offset_s) { return offset_s / 60 * 60; }

struct Clock {
  std::function<LocalTime()> now;  // local date and time with offset
  std::function<MonoTime()> mono;  // monotonic instant
};

// The real clocks: local_now and std::chrono::steady_clock.
Clock system_clock();

// The real clocks moved forward by a shared amount (the test host's
// "advance" call): both readings gain `advance_ms`.
Clock shifted_system_clock(std::shared_ptr<std::atomic<std::int64_t>> advance_ms);

// A clock that only moves when told to, for tests.
struct ManualTime {
  std::atomic<std::int64_t> unix_ms{0};
  std::atomic<std::int32_t> offset_s{0};
  std::atomic<std::int64_t> mono_ms{0};
  void advance_ms(std::int64_t ms) {
    unix_ms += ms;
    mono_ms += ms;
  }
};
Clock manual_clock(std::shared_ptr<ManualTime> time);

}  // namespace caisse
