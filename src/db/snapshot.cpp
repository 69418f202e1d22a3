#include "db/snapshot.h"

namespace caisse {
namespace {

// A part read from the object form by its own field table; the positional
// form names its fields by place, so only the whole record reads it (and
// anything else fails as the whole record's reader says).
template <class Part, class FromWhole>
std::expected<Part, JsonError> read_part(std::string_view text, FromWhole from_whole) {
  std::size_t start = text.find_first_not_of(" \t\n\r");
  if (start != std::string_view::npos && text[start] == '{') return json::parse<Part>(text);
  auto whole = read_snapshot(text);
  if (!whole) return std::unexpected(whole.error());
  return from_whole(std::move(*whole));
}

}  // namespace

std::expected<SnapshotStaff, JsonError> read_snapshot_staff(std::string_view text) {
  return read_part<SnapshotStaff>(text, [](Snapshot s) { return SnapshotStaff{std::move(s.policy), std::move(s.staff)}; });
}

std::expected<SnapshotSummary, JsonError> read_snapshot_summary(std::string_view text) {
  return read_part<SnapshotSummary>(text, [](Snapshot s) {
    return SnapshotSummary{std::move(s.device), std::move(s.company), std::move(s.policy), s.problems};
  });
}

}  // namespace caisse
