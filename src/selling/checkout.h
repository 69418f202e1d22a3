// The selling commands: `quote` (the live price of the cart), `checkout` (a
// paid sale recorded with its sale number and its "sale" event, idempotent
// on the sale's uuid) and `sales` (the open register session's sales,
// newest first). Handlers over the shared state; arguments as decoded by
// the command layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/arguments.h"
#include "db/json.h"
#include "db/sales.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

// Unguarded; `sale` names the sale being corrected, whose stored lines the
// cart's from-sale lines refer to (an unknown uuid gives none).
Result<Quote> quote(AppState& state, const std::vector<CartLine>& cart, const std::optional<std::string>& sale);

// A uuid already recorded is answered with that sale, unchecked and unwritten.
Result<SaleView> checkout(AppState& state, std::string_view uuid, const std::vector<CartLine>& cart,
                          const Payment& payment);

// Empty when no register session is open.
Result<std::vector<SaleView>> sales(AppState& state);

// A UUID as 32 hexadecimal digits, bare, hyphenated 8-4-4-4-12, hyphenated
// in braces or behind "urn:uuid:" (any case), written lower-case hyphenated.
// Refused with "uuid", the parser's text as detail.
Result<std::string> parse_sale_uuid(std::string_view text);

// The `data` of the "sale" event (no cashier name, no cash received).
json::Value sale_event_data(const Sale& sale, std::int64_t membership_id);

}  // namespace caisse
