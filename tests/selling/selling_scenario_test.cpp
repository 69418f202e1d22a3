// One register session from opening to the Z: sales in several methods, a
// cancellation with and one without restock, a modification, the closing;
// the Z figures, every queued payload byte for byte and the live stock of
// the catalogue after each step.
#include <gtest/gtest.h>

#include <map>

#include "selling/catalog.h"
#include "selling/checkout.h"
#include "selling/corrections.h"
#include "selling/register.h"
#include "till_fixture.h"

namespace caisse {
namespace {

using selling_test::member;
using selling_test::product;
using selling_test::stored_sale;
using selling_test::Till;

// Minutes are added without carrying into the hour, so the argument must stay at 33 or below; the
// scenario goes up to 9, giving 09:35.
std::string at(int minute) {
  return "2026-03-14T09:" + std::to_string(26 + minute) + ":53.589+00:00";
}

// Expected JSON of a plain line, without formula or options. The keys stand in alphabetical order
// and the amounts and quantities are strings, since the comparison is byte for byte. Quantities
// are in whole units here: Quantity(200) is written "2". Names go in unescaped, so they must not
// hold quotes or backslashes.
std::string line_json(std::int64_t id, std::string_view name, std::string_view qty, std::string_view subtotal,
                      std::string_view unit, bool exits) {
  std::string s = "{\"formula_count\":0,\"formula_id\":null,\"formula_name\":\"\",\"options\":[],\"product_id\":" +
                  std::to_string(id) + ",\"product_name\":\"" + std::string(name) + "\",\"quantity\":\"" +
                  std::string(qty) + "\",\"stock_exits\":[";
  // A product without tracked stock, such as Jus, keeps an empty stock_exits list.
  if (exits) s += "{\"product_id\":" + std::to_string(id) + ",\"quantity\":\"" + std::string(qty) + "\"}";
  return s + "],\"subtotal\":\"" + std::string(subtotal) + "\",\"unit_price\":\"" + std::string(unit) + "\"}";
}

// Wraps data, which must already be JSON text, in the fields common to the events; seq stays a
// number while the amounts inside data are strings.
std::string envelope(std::string_view data, int minute, std::int64_t seq, std::string_view type,
                     std::string_view uuid) {
  return "{\"data\":" + std::string(data) + ",\"occurred_at\":\"" + at(minute) + "\",\"seq\":" + std::to_string(seq) +
         ",\"type\":\"" + std::string(type) + "\",\"uuid\":\"" + std::string(uuid) + "\"}";
}

// A till with two products whose stock is tracked, Café at 10 units and Pain at 20, and Jus
// without stock. Awa (7) sells and may not correct; Koffi (9) may, and approves the corrections.
struct ScenarioTill : Till {
  Product cafe = product(1, "Café", 500, 1000);
  Product pain = product(2, "Pain", 200, 2000);
  Product jus = product(3, "Jus", 1000);
  ScenarioTill() {
    // The modification brings Pain down to exactly this level, which shows that the limit itself
    // already counts as low.
    pain.low_at = Quantity(1600);
    Snapshot snap;
    snap.staff = {member(7, "Awa", false, std::string("111111")), member(9, "Koffi", true, std::string("123456"))};
    snap.products = {cafe, pain, jus};
    store(snap);
    // Taken only after store has returned, because store locks the database itself.
    auto db = state->db.lock();
    EXPECT_TRUE(meta_set_i64(*db, meta_key::last_sync, test::TEST_START_MS));  // just synchronised
    sign_in(7);
  }
  // A checkout as the payment dialog sends it; gives the sale's uuid.
  std::string sell(std::vector<std::pair<std::int64_t, std::int64_t>> lines, std::string method, std::int64_t total,
                   std::optional<std::int64_t> cash = {}) {
    std::vector<CartLine> cart;
    for (auto [id, qty] : lines)
      cart.push_back(
          CartLine{.product_id = id, .quantity = Quantity(qty), .formula_id = {}, .options = {}, .from_sale = {}});
    // Made here and handed to checkout, so the test knows the uuid under which the sale and its
    // event must be stored.
    std::string uuid = *new_uuid();
    auto sold = checkout(s(), uuid, cart,
                         Payment{std::move(method), cash ? std::optional(Money(*cash)) : std::nullopt, Money(total)});
    EXPECT_TRUE(sold) << sold.error().message;
    return uuid;
  }
  // (stock, state) by product id, as the catalogue shows it.
  std::map<std::int64_t, std::pair<std::optional<Quantity>, std::string>> stock() {
    auto items = catalog(s());
    EXPECT_TRUE(items);
    std::map<std::int64_t, std::pair<std::optional<Quantity>, std::string>> out;
    // A failed catalogue gives an empty map, so the caller's comparison fails instead of the test
    // crashing.
    for (const auto& i : items.value_or(std::vector<CatalogItem>{})) out[i.id] = {i.stock, i.stock_state};
    return out;
  }
  // A minute later; the cashier kept working meanwhile (no idle lock).
  void next_minute() {
    // The clock moves first, because sign_in stamps the login with the current monotonic time.
    time->advance_ms(60'000);
    sign_in(7);
  }
};

using StockView = std::map<std::int64_t, std::pair<std::optional<Quantity>, std::string>>;
// Expected stock after a step, in hundredths; only the Pain state varies, and Jus has no stock
// figure at all.
StockView view(std::int64_t cafe, std::int64_t pain, std::string pain_state = "ok") {
  return {{1, {Quantity(cafe), "ok"}}, {2, {Quantity(pain), pain_state}}, {3, {std::nullopt, "ok"}}};
}

// Each step takes one minute and queues one event, so the event of minute n has seq n + 1: the
// opening is minute 0 and seq 1, the closing minute 9 and seq 10. Adding or moving a step shifts
// the expected times, numbers and totals after it.
TEST(SellingScenario, FromOpeningToTheZ) {
  ScenarioTill till;
  // The reason is replaced in a copy before each correction.
  const Manager koffi{9, "123456", "placeholder"};

  ASSERT_TRUE(open_register(till.s(), Money(500)));
  std::string session = selling_test::open_session(till.s())->uuid;
  EXPECT_EQ(till.stock(), view(1000, 2000));

  till.next_minute();
  std::string a = till.sell({{1, 200}}, "cash", 1000, 1000);
  EXPECT_EQ(till.stock(), view(800, 2000));
  till.next_minute();
  // 200 + 1000 = 1200; only Pain loses stock, from 2000 to 1900.
  std::string b = till.sell({{2, 100}, {3, 100}}, "card", 1200);
  EXPECT_EQ(till.stock(), view(800, 1900));
  till.next_minute();
  std::string c = till.sell({{1, 300}}, "mobile_money", 1500);
  EXPECT_EQ(till.stock(), view(500, 1900));
  till.next_minute();
  std::string d = till.sell({{2, 100}}, "cash", 200, 500);
  EXPECT_EQ(till.stock(), view(500, 1800));
  till.next_minute();
  std::string e = till.sell({{3, 100}}, "cash", 1000);
  EXPECT_EQ(till.stock(), view(500, 1800));

  till.next_minute();
  // Clears the flag, so that the check after the cancellation sees only a wake that came since.
  till.woken();
  int notes = till.notifications();
  Manager m = koffi;
  // The outer spaces must be gone in both the stored correction and the queued payload.
  m.reason = " Client parti ";
  // The last argument asks for restocking: the 300 sold go back, 500 + 300 = 800. The next
  // cancellation passes false and leaves Pain at 1800.
  auto cancelled = cancel_sale(till.s(), c, m, true);
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_TRUE(till.woken());
  EXPECT_EQ(till.notifications(), notes + 1);
  EXPECT_EQ(till.stock(), view(800, 1800));

  till.next_minute();
  m.reason = "Erreur de saisie";
  ASSERT_TRUE(cancel_sale(till.s(), d, m, false));
  EXPECT_EQ(till.stock(), view(800, 1800));

  till.next_minute();
  m.reason = "Jus rendu";
  // The new cart replaces the whole sale: Pain goes from 1 to 3 and Jus, being left out, is
  // removed.
  CartLine raised{.product_id = 2, .quantity = Quantity(300), .formula_id = {}, .options = {}, .from_sale = 0};
  // The 5000 received is dropped because the method is card. The total is 3 × 200 = 600, and stock
  // loses only the 2 extra units, 1800 - 200 = 1600.
  auto modified = modify_sale(till.s(), b, {raised}, Payment{"card", Money(5000), Money(600)}, m);
  ASSERT_TRUE(modified) << modified.error().message;
  EXPECT_EQ(modified->total, Money(600));
  EXPECT_EQ(modified->cash_received, std::nullopt);
  EXPECT_EQ(modified->correction, "Modifiée par Koffi : Jus rendu");
  EXPECT_FALSE(modified->printed);
  EXPECT_EQ(till.stock(), view(800, 1600, "low"));

  till.next_minute();
  auto report = close_register(till.s(), Money(2450));
  ASSERT_TRUE(report) << report.error().message << " " << report.error().detail;
  EXPECT_EQ(till.stock(), view(800, 1600, "low"));

  // The Z figures.
  EXPECT_EQ(report->totals.methods, (std::vector<MethodTotal>{{"cash", "Espèces", 2, Money(2000)},
                                                              {"card", "Carte bancaire", 1, Money(600)}}));
  // Sales a, b and e; the cancelled c and d are counted apart, and b enters with its modified
  // total.
  EXPECT_EQ(report->totals.count, 3u);
  EXPECT_EQ(report->totals.total, Money(2600));
  EXPECT_EQ(report->totals.cancelled_count, 2u);
  // 1500 for c plus 200 for d, whether restocked or not.
  EXPECT_EQ(report->totals.cancelled_total, Money(1700));
  EXPECT_EQ(report->totals.opening_float, Money(500));
  // Opening float 500 plus the cash sales 2000; the 600 paid by card stays out.
  EXPECT_EQ(report->totals.expected_cash, Money(2500));
  // Counted minus expected, 2450 - 2500, so a shortage is negative.
  EXPECT_EQ(report->difference, Money(-50));
  EXPECT_FALSE(report->final);
  EXPECT_EQ(report->session.opened_by, "Awa");
  EXPECT_EQ(report->session.opened_at, at(0));
  EXPECT_EQ(report->session.closed_at, at(9));
  EXPECT_EQ(report->session.counted, Money(2450));

  // The stored sales.
  auto sc = stored_sale(till.s(), c);
  EXPECT_TRUE(sc->cancelled);
  EXPECT_EQ(sc->correction, "Annulée par Koffi : Client parti");
  EXPECT_EQ(sc->total, Money(1500));
  auto sb = stored_sale(till.s(), b);
  EXPECT_FALSE(sb->cancelled);
  EXPECT_EQ(sb->lines.size(), 1u);
  // A modification leaves the sale at its own minute 2, while the event that records it carries
  // minute 8.
  EXPECT_EQ(sb->occurred_at, at(2));

  // Every payload, in sequence order, byte for byte.
  auto events = till.events();
  // Stops the test here on a wrong count, since the indexes below reach up to 9.
  ASSERT_EQ(events.size(), 10u);
  // The opening, the corrections and the closing get their uuid inside the tested code, so it is
  // read back from the row. Comparing it proves nothing by itself; the size check and the last
  // loop cover these uuids. The sales use the uuids known from sell.
  auto uuid = [&](std::size_t i) { return events[i].uuid; };
  const std::string cafe2 = line_json(1, "Café", "2", "1000", "500", true);
  const std::string expected[] = {
      envelope(R"({"membership_id":7,"opening_float":"500","session":")" + session + "\"}", 0, 1, "session_open",
               uuid(0)),
      envelope("{\"lines\":[" + cafe2 +
                   R"(],"membership_id":7,"number":"ABC-000001","payment_method":"cash","session":")" + session +
                   R"(","total":"1000"})",
               1, 2, "sale", a),
      envelope("{\"lines\":[" + line_json(2, "Pain", "1", "200", "200", true) + "," +
                   line_json(3, "Jus", "1", "1000", "1000", false) +
                   R"(],"membership_id":7,"number":"ABC-000002","payment_method":"card","session":")" + session +
                   R"(","total":"1200"})",
               2, 3, "sale", b),
      envelope("{\"lines\":[" + line_json(1, "Café", "3", "1500", "500", true) +
                   R"(],"membership_id":7,"number":"ABC-000003","payment_method":"mobile_money","session":")" +
                   session + R"(","total":"1500"})",
               3, 4, "sale", c),
      envelope("{\"lines\":[" + line_json(2, "Pain", "1", "200", "200", true) +
                   R"(],"membership_id":7,"number":"ABC-000004","payment_method":"cash","session":")" + session +
                   R"(","total":"200"})",
               4, 5, "sale", d),
      envelope("{\"lines\":[" + line_json(3, "Jus", "1", "1000", "1000", false) +
                   R"(],"membership_id":7,"number":"ABC-000005","payment_method":"cash","session":")" + session +
                   R"(","total":"1000"})",
               5, 6, "sale", e),
      envelope(R"({"membership_id":9,"reason":"Client parti","restock":true,"sale":")" + c + "\"}", 6, 7,
               "sale_cancel", uuid(6)),
      envelope(R"({"membership_id":9,"reason":"Erreur de saisie","restock":false,"sale":")" + d + "\"}", 7, 8,
               "sale_cancel", uuid(7)),
      envelope("{\"lines\":[" + line_json(2, "Pain", "3", "600", "200", true) +
                   R"(],"membership_id":9,"payment_method":"card","reason":"Jus rendu","sale":")" + b +
                   R"(","total":"600"})",
               8, 9, "sale_modify", uuid(8)),
      envelope(R"({"counted":"2450","expected":"2500","membership_id":7,"session":")" + session + "\"}", 9, 10,
               "session_close", uuid(9)),
  };
  // Units leaving stock by product id, one entry per event. Restocking c gives a negative "-3",
  // cancelling d without restock gives nothing, and the modification of b holds only the
  // difference, 3 - 1 = 2. Jus never appears.
  const char* deltas[] = {"{}", R"({"1":"2"})", R"({"2":"1"})", R"({"1":"3"})", R"({"2":"1"})",
                          "{}", R"({"1":"-3"})", "{}",          R"({"2":"2"})", "{}"};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].seq, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(events[i].payload, expected[i]) << "event " << i + 1;
    EXPECT_EQ(events[i].stock_delta, deltas[i]) << "event " << i + 1;
    // Also holds for the corrections, whose payload does not name the session.
    EXPECT_EQ(events[i].session, session);
    EXPECT_EQ(events[i].state, "pending");
    EXPECT_EQ(events[i].uuid.size(), 36u);
  }
  // Each correction and register event has its own uuid, apart from the sales'.
  for (std::size_t i : {0u, 6u, 7u, 8u, 9u})
    for (const auto& s : {a, b, c, d, e, session}) EXPECT_NE(events[i].uuid, s);
}

}  // namespace
}  // namespace caisse
