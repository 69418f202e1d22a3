// The wall clock's RFC 3339 text: three truncated decimals, a numeric offset
// (never "Z"), the local zone taken from TZ at each reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "auth/state.h"
#include "lib/clock.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

// Checks the text of clock readings against fixed instants and offsets, then reads that text back
// to the same instant. Fixed cases pass an offset straight to the writers. The zone cases first
// build a ScopedTz, which holds TZ for one block and restores it, then take readings under it. TZ
// belongs to the whole process, so a ScopedTz must outlive the readings it governs and must not
// overlap other threads that read the time.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
  }
  ~ScopedTz() {
    // An empty optional means TZ was unset, which differs from TZ set to an empty text, so it is
    // unset again.
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    // Restoring the variable alone would leave the C library's cached zone at the test's value.
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Rfc3339, FixedReadings) {
  // Offsets shift the fields, date included: 00:00:07 at -60 s falls on the previous day,
  // 23:59:07. The reading at -1 ms needs rounding down, to second -1 plus 999 ms; rounding towards
  // zero would give second 0.
  const struct {
    LocalTime t;
    const char* text;
  } cases[] = {
      {{test::TEST_START_MS, 0}, "2026-03-14T09:26:53.589+00:00"},
      {{test::TEST_START_MS, 3600}, "2026-03-14T10:26:53.589+01:00"},
      {{test::TEST_START_MS, 5 * 3600 + 1800}, "2026-03-14T14:56:53.589+05:30"},
      {{test::TEST_START_MS, -(3 * 3600 + 1800)}, "2026-03-14T05:56:53.589-03:30"},
      {{1773446407045, 0}, "2026-03-14T00:00:07.045+00:00"},
      {{1773446407045, -60}, "2026-03-13T23:59:07.045-00:01"},
      {{0, 0}, "1970-01-01T00:00:00.000+00:00"},
      {{-1, 0}, "1969-12-31T23:59:59.999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(c.t), c.text);
}

// The instant an RFC 3339 text names: its fields less its own offset.
std::optional<std::int64_t> instant_of(const std::string& text) {
  int y, mo, d, h, mi, s, ms, oh, om;
  char sign;
  // The sign is read as its own character because "-00" read as a number is 0, which would turn
  // "-00:01" into a positive offset.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%3d%c%d:%d", &y, &mo, &d, &h, &mi, &s, &ms, &sign, &oh, &om) != 10)
    return std::nullopt;
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  std::int64_t offset_s = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  // timegm takes the fields as UTC whatever TZ says, so only the text's own offset counts. For
  // 23:59:07.045-00:01 the offset is -60 s, and subtracting it gives 00:00:07.045 on the next day.
  return (static_cast<std::int64_t>(timegm(&tm)) - offset_s) * 1000 + ms;
}

// Offsets seconds off whole minutes (local mean time): both writers give the
// offset in whole minutes and the local time at that offset, so the text
// names the reading's own instant.
TEST(Rfc3339, OffsetsOffWholeMinutesNameTheSameInstant) {
  // Offsets are cut towards zero: 1172 s is 19 min 32 s, so the text shows +00:19 and 09:26:53
  // plus 19 minutes, 09:45:53. An offset of -30 s becomes +00:00, not -00:00.
  const struct {
    std::int64_t ms;
    std::int32_t offset_s;
    const char* text;
  } cases[] = {
      {test::TEST_START_MS, 30, "2026-03-14T09:26:53.589+00:00"},
      {test::TEST_START_MS, -30, "2026-03-14T09:26:53.589+00:00"},
      {test::TEST_START_MS, 59, "2026-03-14T09:26:53.589+00:00"},
      {test::TEST_START_MS, 1172, "2026-03-14T09:45:53.589+00:19"},     // Amsterdam's mean time, +00:19:32
      {test::TEST_START_MS, -17762, "2026-03-14T04:30:53.589-04:56"},   // New York's, -04:56:02
      {test::TEST_START_MS, 3600 + 45, "2026-03-14T10:26:53.589+01:00"},
      {1773446407045, -61, "2026-03-13T23:59:07.045-00:01"},
      {0, 30, "1970-01-01T00:00:00.000+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset_s);
    EXPECT_EQ(rfc3339({c.ms, c.offset_s}), c.text);
    EXPECT_EQ(ms_to_rfc3339(c.ms, c.offset_s), c.text);
    EXPECT_EQ(instant_of(rfc3339({c.ms, c.offset_s})), c.ms);
  }
}

TEST(LocalNow, AZoneSecondsOffWholeMinutes) {
  // POSIX zone texts count westwards, so "XXX-00:00:30" lies 30 seconds east of UTC.
  for (const char* zone : {"XXX-00:00:30", "XXX+00:00:30", "XXX-00:19:32"}) {
    SCOPED_TRACE(zone);
    ScopedTz tz(zone);
    LocalTime t = to_local(test::TEST_START_MS);
    EXPECT_NE(t.offset_s % 60, 0);  // the zone really is off whole minutes
    EXPECT_EQ(instant_of(rfc3339(t)), test::TEST_START_MS) << rfc3339(t);
    LocalTime now = local_now();
    // The live time is not known in advance, so the text is compared with the same reading's own
    // unix_ms.
    EXPECT_EQ(instant_of(rfc3339(now)), now.unix_ms) << rfc3339(now);
  }
}

TEST(LocalNow, FollowsTheZone) {
  const struct {
    const char* tz;
    std::int32_t offset_s;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "2026-03-14T09:26:53.589+00:00"},
      {"<-0230>2:30", -9000, "2026-03-14T06:56:53.589-02:30"},
      {"<-0330>3:30", -12600, "2026-03-14T05:56:53.589-03:30"},
      {"IST-5:30", 19800, "2026-03-14T14:56:53.589+05:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    LocalTime t = to_local(test::TEST_START_MS);
    EXPECT_EQ(t.offset_s, c.offset_s);
    EXPECT_EQ(rfc3339(t), c.text);
    std::string now = rfc3339(local_now());
    // The last six characters are the offset, such as "+05:30". Only they are predictable for the
    // live clock, and these zones have no summer time rule to change them.
    EXPECT_EQ(now.substr(now.size() - 6), std::string(c.text).substr(std::string(c.text).size() - 6));
  }
}

TEST(LocalNow, SummerTimeFromTheZoneDatabase) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/St_Johns")) GTEST_SKIP() << "no tzdata";
  ScopedTz tz("America/St_Johns");
  EXPECT_EQ(rfc3339(to_local(test::TEST_START_MS)), "2026-03-14T06:56:53.589-02:30");
  // 59 days earlier the same zone is on winter time, an hour further behind UTC: -03:30 instead of
  // -02:30.
  EXPECT_EQ(rfc3339(to_local(1768382813589)), "2026-01-14T05:56:53.589-03:30");
}

TEST(Clocks, ManualAndShifted) {
  auto time = std::make_shared<ManualTime>();
  time->unix_ms = test::TEST_START_MS;
  Clock c = manual_clock(time);
  MonoTime m0 = c.mono();
  // The clock shares this object, so the advance shows in both now() and mono() without building a
  // new clock.
  time->advance_ms(61'000);
  EXPECT_EQ(rfc3339(c.now()), "2026-03-14T09:27:54.589+00:00");
  EXPECT_EQ(c.mono() - m0, std::chrono::milliseconds(61'000));

  auto shift = std::make_shared<std::atomic<std::int64_t>>(0);
  Clock s = shifted_system_clock(shift);
  std::int64_t before = s.now().unix_ms;
  *shift = 3'600'000;
  EXPECT_GE(s.now().unix_ms - before, 3'600'000);
  // The two steady readings are taken at slightly different moments, so one second of slack is
  // allowed below the 3,600,000 ms shift.
  EXPECT_GE(s.mono() - std::chrono::steady_clock::now(), std::chrono::milliseconds(3'599'000));
}

}  // namespace
}  // namespace caisse
