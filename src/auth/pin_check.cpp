/*
 * Finds a staff entry and checks a typed PIN against it, keeping the count of failures in step.
 * verify_pin and approve_by_manager differ only in how they pick the entry; both then run
 * verify_member_pin, which reads the counter, compares the PIN and writes the counter back. The
 * finders return pointers into the caller's vector, so that vector must outlive them and stay
 * unchanged.
 */
#include "auth/pin_check.h"

#include <string>

#include "auth/pin_hash.h"
#include "db/sales.h"
#include "platform/secret_store.h"

namespace caisse {

const Staff* find_member(const std::vector<Staff>& staff, std::int64_t membership_id) {
  for (const Staff& s : staff)
    if (s.membership_id == membership_id) return &s;
  return nullptr;
}

// With a duplicated id this can pick a later entry than find_member does, because entries that may
// not correct are skipped.
const Staff* find_manager(const std::vector<Staff>& staff, std::int64_t membership_id) {
  for (const Staff& s : staff)
    if (s.membership_id == membership_id && s.can_correct) return &s;
  return nullptr;
}

namespace {

// The PIN of that very entry: two entries may share a membership id.
Result<Staff> verify_member_pin(AppState& state, Db& db, const Staff* member, std::string_view pin) {
  if (!member) return fail_with(code::staff, msg::staff_gone);
  if (!member->pin) return fail_with(code::no_pin, msg::no_pin);
  const std::int64_t membership_id = member->membership_id;

  // Checked before any hashing: at five failures even the right PIN is refused, and the count no
  // longer grows.
  std::int64_t count = TRY(pin_failures(db, membership_id));
  if (count >= PIN_MAX_FAILURES) return fail_with(code::pin_locked, msg::pin_locked);

  // A store that cannot be read is its own error, never an empty pepper:
  // otherwise every right PIN would be counted as wrong.
  std::optional<std::string> pepper = TRY(state.secret_store->get(SECRET_PEPPER));
  bool right = phc_matches(*member->pin, pin_password(pepper.value_or(std::string()), pin));

  if (right) {
    TRY_VOID(set_pin_failures(db, membership_id, 0));
    return *member;
  }
  // Stored before the answer is given; if the write fails, the caller gets that error instead of
  // "wrong PIN".
  TRY_VOID(set_pin_failures(db, membership_id, count + 1));
  // `count` is the value before this attempt, so 4 means that this was the fifth wrong PIN and the
  // lock applies now.
  if (count == PIN_MAX_FAILURES - 1) return fail_with(code::pin_locked, msg::pin_locked);
  // A first wrong PIN has count 0 and leaves 4 tries, with the plural "s"; count 3 leaves 1,
  // without it.
  std::int64_t left = PIN_MAX_FAILURES - 1 - count;
  return fail_with(code::pin, fill(msg::pin_wrong, {std::to_string(left), left >= 2 ? "s" : ""}));
}

}  // namespace

Result<Staff> verify_pin(AppState& state, Db& db, const std::vector<Staff>& staff, std::int64_t membership_id,
                         std::string_view pin) {
  return verify_member_pin(state, db, find_member(staff, membership_id), pin);
}

Result<Staff> approve_by_manager(AppState& state, Db& db, const std::vector<Staff>& staff,
                                 std::int64_t membership_id, std::string_view pin) {
  const Staff* manager = find_manager(staff, membership_id);
  if (!manager) return fail_with(code::manager, msg::manager);
  return verify_member_pin(state, db, manager, pin);
}

}  // namespace caisse
