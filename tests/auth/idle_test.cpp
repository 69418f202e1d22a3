#include <gtest/gtest.h>

#include <limits>

#include "auth/idle.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;

TEST(IdleRule, Table) {
  const MonoTime t0 = MonoTime{} + 1000h;
  constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
  struct Case { std::uint64_t minutes; std::chrono::nanoseconds after; bool locked; };
  const Case cases[] = {
      {5, 299'900ms, false},  // 299 whole seconds
      {5, 300s, true},
      {5, 0s, false},
      {5, -10s, false},  // a monotonic reading earlier than the activity counts as 0
      {0, 59'999ms, false},  // 0 counts as 1 minute
      {0, 60s, true},
      {1, 60s, true},
      {2, 119s, false},
      // Minutes whose seconds do not fit in 64 bits saturate: never reached.
      {U64_MAX, 100'000h, false},
      {U64_MAX / 60 + 1, 100'000h, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(idle_expired(t0, t0 + c.after, c.minutes), c.locked)
        << c.minutes << " min after " << c.after.count() << " ns";
}

TEST(IdleRule, LimitAndElapsed) {
  EXPECT_EQ(idle_limit_seconds(0), 60u);
  EXPECT_EQ(idle_limit_seconds(5), 300u);
  EXPECT_EQ(idle_limit_seconds(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  // Instants at the two ends of the clock's range are still measured exactly.
  EXPECT_EQ(elapsed_whole_seconds(MonoTime::min(), MonoTime::max()),
            std::numeric_limits<std::uint64_t>::max() / 1'000'000'000);
}

}  // namespace
}  // namespace caisse
