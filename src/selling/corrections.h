// Corrections of a sale of the open register session: cancelling it (with
// or without putting its stock back) or replacing its lines and payment.
// Both need a written reason and the PIN of a member who may correct; the
// approver, not the signed-in cashier, is recorded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/arguments.h"
#include "db/sales.h"
#include "db/decoded_snapshot.h"
#include "db/events.h"
#include "db/sqlite.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::size_t REASON_MAX_CHARS = 200;
// A reason needs more than this many characters once trimmed.
inline constexpr std::size_t REASON_MIN_EXCLUSIVE = 2;

// The sale's `correction` text: the approver's first name, then the reason.
inline constexpr std::string_view CANCELLED_BY = "Annulée par {} : {}";
inline constexpr std::string_view MODIFIED_BY = "Modifiée par {} : {}";

// Trimmed of Unicode white space, then its first REASON_MAX_CHARS characters.
std::string cut_reason(std::string_view reason);

struct CorrectionContext {
  Sale sale;
  RegisterSession session;  // the open one, which is the sale's
  SharedSnapshot snapshot;  // never null
  CurrentUser approver;
};

// The checks every correction makes, in order: reason, sale found, not
// cancelled, of the open session, snapshot, then the manager's PIN (whose
// failure count is written at once, outside any transaction).
Result<CorrectionContext> check_correction(AppState& state, Db& db, std::string_view uuid, const Manager& manager);

// Commands.
Result<SaleView> cancel_sale(AppState& state, std::string_view uuid, const Manager& manager, bool restock);
Result<SaleView> modify_sale(AppState& state, std::string_view uuid, const std::vector<CartLine>& cart,
                             const Payment& payment, const Manager& manager);

}  // namespace caisse
