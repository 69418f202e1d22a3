/*
 * Converts the idle setting to a limit in seconds and compares it with the whole seconds elapsed:
 * a 1-minute limit holds at 59.9 s, which counts as 59, and expires at 60 s.
 */
#include "auth/idle.h"

#include <limits>

namespace caisse {

std::uint64_t idle_limit_seconds(std::uint64_t idle_lock_min) {
  // A limit of 0 would expire at once, because 0 elapsed seconds already reach it.
  std::uint64_t minutes = idle_lock_min == 0 ? 1 : idle_lock_min;
  std::uint64_t seconds = 0;
  if (__builtin_mul_overflow(minutes, std::uint64_t{60}, &seconds))
    return std::numeric_limits<std::uint64_t>::max();
  return seconds;
}

std::uint64_t elapsed_whole_seconds(MonoTime last, MonoTime now) {
  // Keeps the unsigned subtraction below from wrapping to a huge elapsed time.
  if (now <= last) return 0;
  // Unsigned difference of the tick counts: exact even for instants far apart.
  auto ticks = static_cast<std::uint64_t>(now.time_since_epoch().count()) -
               static_cast<std::uint64_t>(last.time_since_epoch().count());
  static_assert(MonoTime::period::num == 1, "the monotonic clock ticks in fractions of a second");
  return ticks / static_cast<std::uint64_t>(MonoTime::period::den);
}

bool idle_expired(MonoTime last_activity, MonoTime now, std::uint64_t idle_lock_min) {
  return elapsed_whole_seconds(last_activity, now) >= idle_limit_seconds(idle_lock_min);
}

}  // namespace caisse
