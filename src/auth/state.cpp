/*
 * Prepares values for the state shown by the till: timestamps as RFC 3339 text, the sync status,
 * the sale of the current session and the JSON of the whole view. ms_to_rfc3339 shifts the instant
 * by the zone offset, splits it into days and time of day with floor_div, and gets the date from
 * civil_from_days. The overload taking the state uses the clock's present offset, also for past
 * instants.
 */
#include "auth/state.h"

#include <cstdio>

namespace caisse {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// civil_from_days), exact far beyond the years std::chrono can name.
struct Civil {
  std::int64_t year;
  unsigned month, day;
};
Civil civil_from_days(std::int64_t z) {
  // Counts from 0000-03-01 instead. With years starting in March the leap day comes last, so it
  // does not shift the months. Day 0 becomes 719468: era 4, year 369 of the era, day 306, which is
  // 1 January.
  z += 719468;
  // The subtraction makes the division round down for negative days as well.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1969 becomes 1970 for day 0.
  return {y + (m <= 2), m, d};
}

// C++ division rounds towards zero. One millisecond before the epoch must fall on day -1, at
// 23:59:59.999, not on day 0 with a negative time.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::optional<std::string> ms_to_rfc3339(std::int64_t unix_ms, std::int32_t zone_offset_s) {
  if (unix_ms > RFC3339_MAX_MS || unix_ms < -RFC3339_MAX_MS) return std::nullopt;
  // The same offset shifts the clock fields and is printed at the end, so the text still names the
  // original instant.
  const std::int32_t offset_s = written_offset_s(zone_offset_s);
  std::int64_t local_ms = unix_ms + static_cast<std::int64_t>(offset_s) * 1000;
  std::int64_t days = floor_div(local_ms, 86'400'000);
  std::int64_t in_day = local_ms - days * 86'400'000;
  Civil c = civil_from_days(days);
  auto hour = static_cast<int>(in_day / 3'600'000);
  auto minute = static_cast<int>(in_day / 60'000 % 60);
  auto second = static_cast<int>(in_day / 1000 % 60);
  auto milli = static_cast<int>(in_day % 1000);
  // The sign is printed separately: -12600 s gives 3 and 30, written "-03:30".
  std::int32_t off = offset_s < 0 ? -offset_s : offset_s;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", static_cast<long long>(c.year),
                c.month, c.day, hour, minute, second, milli, offset_s < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return std::string(buf);
}

std::optional<std::string> ms_to_rfc3339(std::int64_t unix_ms, AppState& state) {
  return ms_to_rfc3339(unix_ms, state.clock.now().offset_s);
}

SyncStatus sync_status(bool too_old, bool revoked, std::optional<MonoTime> last_contact, MonoTime now,
                       std::string_view problem, std::int64_t pending) {
  // The first match wins: a stopped till never shows as offline, and pending work shows only while
  // the contact is fresh and no problem is reported.
  if (too_old || revoked) return SyncStatus::Stopped;
  // A contact exactly CONTACT_FRESH_FOR old still counts as fresh, and so does one later than
  // `now`.
  if (!last_contact || (now > *last_contact && now - *last_contact > CONTACT_FRESH_FOR) || !problem.empty())
    return SyncStatus::Offline;
  if (pending > 0) return SyncStatus::Pending;
  return SyncStatus::Online;
}

std::optional<Sale> keep_if_session(std::optional<Sale> sale, std::string_view session_uuid) {
  if (sale && sale->session == session_uuid) return sale;
  return std::nullopt;
}

std::string serialize_state(const StateView& view) { return json::to_text(view); }

}  // namespace caisse
