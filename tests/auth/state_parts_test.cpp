/*
 * Checks three small functions behind the state report, using plain values and no till.
 * ms_to_rfc3339 writes a time with its offset, sync_status picks the one status shown to the user,
 * and keep_if_session decides whether a sale belongs to the given session.
 */
#include <gtest/gtest.h>

#include "auth/state.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;

// The offset is in seconds and shifts the printed time too: 19'800 is +05:30, so 09:26 becomes
// 14:56. One millisecond before 1970 must round down to the previous day. Times past the limit
// give nullopt instead of a wrong date.
TEST(MsToRfc3339, Table) {
  struct Case { std::int64_t ms; std::int32_t offset; std::optional<std::string> want; };
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000+00:00"},
      {1'773'480'413'589, 0, "2026-03-14T09:26:53.589+00:00"},
      {1'773'480'413'589, 19'800, "2026-03-14T14:56:53.589+05:30"},
      {1'773'480'413'589, -12'600, "2026-03-14T05:56:53.589-03:30"},
      {951'782'400'000, 0, "2000-02-29T00:00:00.000+00:00"},
      {-1, 0, "1969-12-31T23:59:59.999+00:00"},
      // The far end of the calendar, beyond what std::chrono can name.
      {RFC3339_MAX_MS, 0, "5879611-07-11T23:59:59.999+00:00"},
      {RFC3339_MAX_MS + 1, 0, std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), 3600, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ms_to_rfc3339(c.ms, c.offset), c.want) << c.ms << " " << c.offset;
}

// The first rule that applies wins: too old or revoked gives Stopped; no contact, one over 90 s
// ago, or a problem gives Offline; waiting events give Pending; otherwise Online.
TEST(SyncStatusRule, Table) {
  const MonoTime t0 = MonoTime{} + 1000h;
  // Compared as numbers so that a failure prints readable values.
  const auto S = [](SyncStatus s) { return static_cast<int>(s); };
  struct Case { bool too_old, revoked; std::optional<MonoTime> contact; std::chrono::nanoseconds since;
                const char* problem; std::int64_t pending; SyncStatus want; };
  const Case cases[] = {
      {false, false, t0, 30s, "", 3, SyncStatus::Pending},
      {false, false, t0, 30s, "", 0, SyncStatus::Online},
      {false, false, t0, 90s, "", 0, SyncStatus::Online},  // 90 s exactly is not more
      {false, false, t0, 90s + 1ns, "", 0, SyncStatus::Offline},
      {false, false, t0, 91s, "", 3, SyncStatus::Offline},
      {false, false, std::nullopt, 0s, "", 0, SyncStatus::Offline},
      {false, false, t0, 1s, "Le serveur BALVO ne répond pas. Vérifiez internet.", 0, SyncStatus::Offline},
      {true, false, t0, 1s, "", 0, SyncStatus::Stopped},
      {false, true, std::nullopt, 0s, "x", 5, SyncStatus::Stopped},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S(sync_status(c.too_old, c.revoked, c.contact, t0 + c.since, c.problem, c.pending)), S(c.want))
        << c.since.count() << " ns, pending " << c.pending << ", problem [" << c.problem << "]";
}

TEST(KeepIfSession, ByteForByte) {
  Sale sale;
  sale.session = "0b1c2d3e-0000-4000-8000-000000000001";
  EXPECT_TRUE(keep_if_session(sale, "0b1c2d3e-0000-4000-8000-000000000001"));
  EXPECT_FALSE(keep_if_session(sale, "0B1C2D3E-0000-4000-8000-000000000001"));
  // No sale stays no sale, even for an empty session.
  EXPECT_FALSE(keep_if_session(std::nullopt, ""));
}

}  // namespace
}  // namespace caisse
