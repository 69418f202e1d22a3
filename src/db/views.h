// The records the core builds only to answer the page: sales, quotes, Z
// reports, the staff list, the till's state and the selling catalogue.
// Written with every key, in declaration order (json::to_text / json::write).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/record.h"
#include "db/snapshot.h"
#include "db/values.h"

namespace caisse {

// quantity counts hundredths and subtotal whole francs, so 1.5 articles are held as 150 while a
// subtotal of 1500 is 1500 francs. The label is an owned string, not a view into a statement's
// buffer, which would go stale at the next step.
struct LineView {
  std::string label;
  std::int64_t product_id = 0;
  Quantity quantity;
  Money subtotal;
  // Takes in a member added later without any edit, unlike json_fields, where it has to be listed
  // by hand.
  bool operator==(const LineView&) const = default;
  static constexpr std::string_view json_name = "LineView";
  // The order here is the order of the keys in the text. Each key is tied to its member by a
  // pointer to member, so renaming the C++ member leaves the key unchanged as long as the string
  // stays.
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("label", &LineView::label), field("product_id", &LineView::product_id),
                      field("quantity", &LineView::quantity), field("subtotal", &LineView::subtotal)};
  }
};

// A whole sale with its lines, all held by value, so it stays good after the statements it was
// read from are reset. Equality includes the order of the lines: the same two lines swapped make a
// different sale.
struct SaleView {
  std::string uuid;
  std::string number;
  std::string cashier;
  std::string occurred_at;
  std::string payment_method;
  std::string payment_label;
  Money total;
  // None and Money(0) are different answers, here and in change: a change of 0 is still a value,
  // so test for presence, not for the amount.
  std::optional<Money> cash_received;
  std::optional<Money> change;
  std::vector<LineView> lines;
  bool cancelled = false;
  std::string correction;  // "" when none
  bool printed = false;
  bool operator==(const SaleView&) const = default;
  static constexpr std::string_view json_name = "SaleView";
  // The Optional mark goes with the std::optional members, here cash_received and change.
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("uuid", &SaleView::uuid),
                      field("number", &SaleView::number),
                      field("cashier", &SaleView::cashier),
                      field("occurred_at", &SaleView::occurred_at),
                      field("payment_method", &SaleView::payment_method),
                      field("payment_label", &SaleView::payment_label),
                      field("total", &SaleView::total),
                      field("cash_received", &SaleView::cash_received, Optional),
                      field("change", &SaleView::change, Optional),
                      field("lines", &SaleView::lines),
                      field("cancelled", &SaleView::cancelled),
                      field("correction", &SaleView::correction),
                      field("printed", &SaleView::printed)};
  }
};

// Lines and their total without the marks of a recorded sale: no uuid, number, cashier or payment.
// Nothing here recomputes total, so whoever changes lines has to set it again.
struct Quote {
  std::vector<LineView> lines;
  Money total;
  bool operator==(const Quote&) const = default;
  static constexpr std::string_view json_name = "Quote";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("lines", &Quote::lines), field("total", &Quote::total)};
  }
};

// A row of the register sessions table.
struct RegisterSession {
  std::string uuid;
  std::string opened_at;
  std::string opened_by;
  Money opening_float;
  std::optional<std::string> closed_at;  // none while open
  std::optional<std::string> closed_by;
  // Independent of closed_at and closed_by, so closing a session means filling each one. A count
  // of nothing is Money(0), not none.
  std::optional<Money> counted;
  bool operator==(const RegisterSession&) const = default;
  static constexpr std::string_view json_name = "RegisterSession";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("uuid", &RegisterSession::uuid),
                      field("opened_at", &RegisterSession::opened_at),
                      field("opened_by", &RegisterSession::opened_by),
                      field("opening_float", &RegisterSession::opening_float),
                      field("closed_at", &RegisterSession::closed_at, Optional),
                      field("closed_by", &RegisterSession::closed_by, Optional),
                      field("counted", &RegisterSession::counted, Optional)};
  }
};

struct MethodTotal {
  std::string method;
  std::string label;
  // Unsigned, while Stmt::i64 gives a signed number, so a count read that way is converted first;
  // a negative one would wrap to a huge value.
  std::uint64_t count = 0;
  Money total;
  bool operator==(const MethodTotal&) const = default;
  static constexpr std::string_view json_name = "MethodTotal";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("method", &MethodTotal::method), field("label", &MethodTotal::label),
                      field("count", &MethodTotal::count), field("total", &MethodTotal::total)};
  }
};

// One entry per payment method, then the overall figures, with cancelled sales in fields of their
// own. These are stored results with no link between them: changing an entry in methods does not
// move count or total.
struct Totals {
  std::vector<MethodTotal> methods;
  std::uint64_t count = 0;
  Money total;
  std::uint64_t cancelled_count = 0;
  Money cancelled_total;
  Money opening_float;
  Money expected_cash;
  bool operator==(const Totals&) const = default;
  static constexpr std::string_view json_name = "Totals";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("methods", &Totals::methods),
                      field("count", &Totals::count),
                      field("total", &Totals::total),
                      field("cancelled_count", &Totals::cancelled_count),
                      field("cancelled_total", &Totals::cancelled_total),
                      field("opening_float", &Totals::opening_float),
                      field("expected_cash", &Totals::expected_cash)};
  }
};

// Puts a session beside its totals. opening_float exists in both parts and is written under
// session and again under totals, so code that builds a report fills the two.
struct ZReport {
  RegisterSession session;
  Totals totals;
  std::optional<Money> difference;  // none until the cash was counted
  // final is special in C++ just in certain places, such as after a class name, so it can name a
  // member and be taken as &ZReport::final.
  bool final = false;
  bool operator==(const ZReport&) const = default;
  static constexpr std::string_view json_name = "ZReport";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("session", &ZReport::session), field("totals", &ZReport::totals),
                      field("difference", &ZReport::difference, Optional), field("final", &ZReport::final)};
  }
};

// has_pin says whether a PIN exists, and no field carries the PIN itself, so it does not reach the
// page through this record. Keep it so when adding fields.
struct StaffView {
  std::int64_t membership_id = 0;
  std::string first_name;
  std::string role;
  bool can_correct = false;
  bool has_pin = false;
  bool locked = false;
  bool operator==(const StaffView&) const = default;
  static constexpr std::string_view json_name = "StaffView";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("membership_id", &StaffView::membership_id), field("first_name", &StaffView::first_name),
                      field("role", &StaffView::role),       field("can_correct", &StaffView::can_correct),
                      field("has_pin", &StaffView::has_pin), field("locked", &StaffView::locked)};
  }
};

// LoginState::Current keeps the member's id and last activity, so the name, role and can_correct
// have to come from elsewhere when this view is built.
struct CurrentUser {
  std::int64_t membership_id = 0;
  std::string first_name;
  std::string role;
  bool can_correct = false;
  bool id_changed = false;
  bool operator==(const CurrentUser&) const = default;
  static constexpr std::string_view json_name = "CurrentUser";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("membership_id", &CurrentUser::membership_id),
                      field("first_name", &CurrentUser::first_name), field("role", &CurrentUser::role),
                      field("can_correct", &CurrentUser::can_correct), field("id_changed", &CurrentUser::id_changed)};
  }
};

// In order of increasing severity.
enum class SellingLevel { Ok, Warn, Manager, Blocked };
// Texts go with enumerators by position: Manager is 2, and index 2 holds "manager". Add a level in
// both lists and raise the 4; an array longer than its texts would end in an empty string without
// a compile error.
constexpr std::array<std::string_view, 4> json_texts(SellingLevel) { return {"ok", "warn", "manager", "blocked"}; }

// A default check lets selling go on: allowed true, level Ok, no message. allowed and level are
// independent, so setting level to Blocked leaves allowed true until it is set as well.
struct SellingCheck {
  bool allowed = true;
  SellingLevel level = SellingLevel::Ok;
  std::string message;
  bool operator==(const SellingCheck&) const = default;
  static constexpr std::string_view json_name = "SellingCheck";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("allowed", &SellingCheck::allowed), field("level", &SellingCheck::level),
                      field("message", &SellingCheck::message)};
  }
};

enum class SyncStatus { Online, Pending, Offline, Stopped };
// The parameter has no name because its type alone matters: it selects this overload over the one
// for SellingLevel. Reordering the enumerators means reordering these texts too.
constexpr std::array<std::string_view, 4> json_texts(SyncStatus) { return {"online", "pending", "offline", "stopped"}; }

// Starts as online with zero counters, so any other condition has to be written over status. The
// counters are signed 64-bit, the type Stmt::i64 returns, and take such a value without
// conversion.
struct SyncInfo {
  SyncStatus status = SyncStatus::Online;
  std::int64_t pending = 0;
  std::int64_t quarantined = 0;
  std::int64_t minutes_offline = 0;
  std::optional<std::string> last_sync_at;
  std::string problem;  // "" when none
  bool operator==(const SyncInfo&) const = default;
  static constexpr std::string_view json_name = "SyncInfo";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("status", &SyncInfo::status),
                      field("pending", &SyncInfo::pending),
                      field("quarantined", &SyncInfo::quarantined),
                      field("minutes_offline", &SyncInfo::minutes_offline),
                      field("last_sync_at", &SyncInfo::last_sync_at, Optional),
                      field("problem", &SyncInfo::problem)};
  }
};

// Gathers several of the views above into one record. A default one has paired false, yet
// selling.allowed true and sync.status Online, so the builder has to fill those parts rather than
// rely on their defaults.
struct StateView {
  bool paired = false;
  bool revoked = false;
  std::string server;
  std::string version;  // the program's version
  std::optional<Device> device;
  std::optional<Company> company;
  std::optional<CurrentUser> user;
  std::uint64_t idle_lock_min = DEFAULT_IDLE_LOCK_MIN;
  std::optional<RegisterSession> session;
  SellingCheck selling;
  SyncInfo sync;
  bool printer_ready = false;
  bool auto_print = true;
  // Holds the full sale with its lines, so copying the state copies them too.
  std::optional<SaleView> last_sale;
  bool operator==(const StateView&) const = default;
  static constexpr std::string_view json_name = "StateView";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("paired", &StateView::paired),
                      field("revoked", &StateView::revoked),
                      field("server", &StateView::server),
                      field("version", &StateView::version),
                      field("device", &StateView::device, Optional),
                      field("company", &StateView::company, Optional),
                      field("user", &StateView::user, Optional),
                      field("idle_lock_min", &StateView::idle_lock_min),
                      field("session", &StateView::session, Optional),
                      field("selling", &StateView::selling),
                      field("sync", &StateView::sync),
                      field("printer_ready", &StateView::printer_ready),
                      field("auto_print", &StateView::auto_print),
                      field("last_sale", &StateView::last_sale, Optional)};
  }
};

// extra_price is in whole francs, and out starts false, so an option counts as available unless it
// is marked.
struct CatalogOption {
  std::int64_t id = 0;
  std::string name;
  Money extra_price;
  bool out = false;  // the option's product is out of stock
  bool operator==(const CatalogOption&) const = default;
  static constexpr std::string_view json_name = "CatalogOption";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("id", &CatalogOption::id), field("name", &CatalogOption::name),
                      field("extra_price", &CatalogOption::extra_price), field("out", &CatalogOption::out)};
  }
};

// min and max are unsigned, so compare them directly: max - min with min 3 and max 2 wraps to a
// huge number. The record itself does not check them against the size of options.
struct CatalogOptionGroup {
  std::int64_t id = 0;
  std::string name;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::vector<CatalogOption> options;
  bool operator==(const CatalogOptionGroup&) const = default;
  static constexpr std::string_view json_name = "CatalogOptionGroup";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("id", &CatalogOptionGroup::id), field("name", &CatalogOptionGroup::name),
                      field("min", &CatalogOptionGroup::min), field("max", &CatalogOptionGroup::max),
                      field("options", &CatalogOptionGroup::options)};
  }
};

// CatalogItem::stock_state is a plain string whose content the compiler can't check, so use these
// constants rather than retyping the texts.
inline constexpr std::string_view STOCK_OK = "ok";
inline constexpr std::string_view STOCK_LOW = "low";
inline constexpr std::string_view STOCK_OUT = "out";

struct CatalogItem {
  std::int64_t id = 0;
  std::string name;
  bool dish = false;
  std::string unit;
  Money price;
  std::string category;
  std::optional<std::string> photo;  // local file path, none while no file
  // None means no figure at all, while Quantity(0) is a figure of zero. In hundredths: 250 is 2.5
  // units.
  std::optional<Quantity> stock;
  // Braces are needed: std::string's constructor from a string_view is explicit, so "= STOCK_OK"
  // would not compile.
  std::string stock_state{STOCK_OK};  // "ok", "low" or "out"
  std::vector<Formula> formulas;
  std::vector<CatalogOptionGroup> option_groups;
  bool operator==(const CatalogItem&) const = default;
  static constexpr std::string_view json_name = "CatalogItem";
  // photo and stock carry the Optional mark; formulas and option_groups are plain vectors, where
  // having none is an empty vector.
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("id", &CatalogItem::id),
                      field("name", &CatalogItem::name),
                      field("dish", &CatalogItem::dish),
                      field("unit", &CatalogItem::unit),
                      field("price", &CatalogItem::price),
                      field("category", &CatalogItem::category),
                      field("photo", &CatalogItem::photo, Optional),
                      field("stock", &CatalogItem::stock, Optional),
                      field("stock_state", &CatalogItem::stock_state),
                      field("formulas", &CatalogItem::formulas),
                      field("option_groups", &CatalogItem::option_groups)};
  }
};

// Writers named after what they write; each appends to a text in progress.
inline void write_sale_view(std::string& out, const SaleView& v) { json::write(out, v); }
// inline lets several source files include this header without a duplicate definition at link
// time.
inline void write_line_view(std::string& out, const LineView& v) { json::write(out, v); }
inline void write_z_report(std::string& out, const ZReport& v) { json::write(out, v); }
inline void write_staff_view(std::string& out, const StaffView& v) { json::write(out, v); }
// The keys and their order come from CatalogItem::json_fields, so a field added there needs no
// change here.
inline void write_catalog_item(std::string& out, const CatalogItem& v) { json::write(out, v); }

}  // namespace caisse
