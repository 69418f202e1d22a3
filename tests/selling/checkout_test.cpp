/*
 * Runs checkout, quote and sales against a till database and checks both the answer and the rows
 * left behind. A successful checkout writes the sale, its event and the next counters together,
 * then wakes the waiting side and notifies once; a refused one must leave all of that untouched.
 * The Till fixture prepares a catalogue, an open session and a signed-in cashier, and individual
 * tests then spoil one of these with SQL. Its query helpers take the database lock themselves, so
 * a test that holds the lock does so last or in a block of its own. The uuid parser is tested
 * alone, without a till.
 */
#include "selling/checkout.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "auth/selling_policy.h"
#include "db/events.h"
#include "db/meta.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "lib/clock.h"
#include "selling/catalogue.h"
#include "selling/till_fixture.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

using namespace test_catalogue;

// This is the open session's uuid, which has to come back in the sale row, the event row and the
// event payload.
constexpr std::string_view SESSION = "0b9f7c5e-2d4a-4e8b-9c1d-3f6a5b7e8d90";
// This is the stored form, lower case with hyphens. Other spellings given to checkout are turned
// into it before the lookup.
constexpr std::string_view SALE = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
constexpr std::int64_t AWA = 7;

// The selling tests' till (a real encrypted file, paired as ABC) with the
// small catalogue and one cashier, just synchronised, its register open and
// Awa signed in.
struct Till : selling_test::Till {
  Till() {
    // The catalogue goes in first because the staff list is part of it, and Awa can be signed in
    // only once she is on that list.
    store(storable_snapshot());
    auto db = state->db.lock();
    // A fresh synchronisation time is what lets the policy allow selling. Tests set it to 0 to
    // block the till.
    expect_ok(meta_set_i64(*db, meta_key::last_sync, test::TEST_START_MS));
    sql(*db, "INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES ('" + std::string(SESSION) +
                 "', '2026-03-14T08:00:00.000+00:00', 'Awa', 500)");
    sign_in();
  }

  // The catalogue given, with Awa among the staff.
  void store(Snapshot s) {
    // The staff entry is added on each call, so a test that stores a changed catalogue later does
    // not lose its signed-in cashier.
    s.staff.push_back(Staff{AWA, "Awa", "cashier", false, std::nullopt, false});
    selling_test::Till::store(s);
  }
  // ASSERT_TRUE returns from the enclosing function and so needs one that returns void. This
  // wrapper makes it usable from the constructor, where a failure ends the helper but not the
  // constructor.
  static void expect_ok(const Status& s) { ASSERT_TRUE(s) << s.error().detail; }
  // For callers that already hold the database, as the constructor does. The overload below takes
  // the lock itself.
  static void sql(Db& db, const std::string& text) { ASSERT_TRUE(db.exec(text)) << text; }
  void sql(const std::string& text) {
    auto db = state->db.lock();
    sql(*db, text);
  }
  // Gives the first column of the first row, or -1 when the query fails, has no row or holds no
  // readable integer. An expected -1 would therefore prove nothing.
  std::int64_t number(const std::string& query) {
    auto db = state->db.lock();
    auto st = db->prepare(query);
    EXPECT_TRUE(st) << query;
    if (!st || !st->step().value_or(false)) return -1;
    return st->i64(0).value_or(-1);
  }
  std::string text(const std::string& query) {
    auto db = state->db.lock();
    auto st = db->prepare(query);
    if (!st || !st->step().value_or(false)) return "<none>";
    return st->text(0).value_or("<not text>");
  }
  void sign_in() { selling_test::Till::sign_in(AWA); }
  std::int64_t sales_count() { return number("SELECT count(*) FROM sales"); }
  std::int64_t events_count() { return number("SELECT count(*) FROM events"); }
};

// The shown amount is the total the cashier saw, and checkout refuses when it differs from the
// total it computes. Cash is what the customer handed over, or nothing when it was not entered.
Payment paid(std::string method, std::int64_t shown, std::optional<std::int64_t> cash = std::nullopt) {
  return Payment{std::move(method), cash ? std::optional<Money>(Money{*cash}) : std::nullopt, Money{shown}};
}

// Three at 500 make 1500, the total most payments below are written for.
const std::vector<CartLine> THREE_COFFEES = {item(CAFE, 300)};

TEST(Checkout, RecordsTheSaleAndItsEvent) {
  Till till;
  auto answer = checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500, 2000));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->uuid, SALE);
  EXPECT_EQ(answer->number, "ABC-000001");
  EXPECT_EQ(answer->cashier, "Awa");
  EXPECT_EQ(answer->occurred_at, "2026-03-14T09:26:53.589+00:00");
  EXPECT_EQ(answer->payment_label, "Espèces");
  EXPECT_EQ(answer->total, Money{1500});
  EXPECT_EQ(answer->cash_received, Money{2000});
  // The change is 2000 received less the 1500 due.
  EXPECT_EQ(answer->change, Money{500});
  EXPECT_FALSE(answer->printed);
  EXPECT_FALSE(answer->cancelled);
  ASSERT_EQ(answer->lines.size(), 1u);
  EXPECT_EQ(answer->lines[0], (LineView{"Café", CAFE, Quantity{300}, Money{1500}}));
  EXPECT_TRUE(till.woken());
  EXPECT_EQ(*till.notified, 1);

  EXPECT_EQ(till.sales_count(), 1);
  EXPECT_EQ(till.text("SELECT session FROM sales"), SESSION);
  EXPECT_EQ(till.number("SELECT cash_received FROM sales"), 2000);
  // The counter holds the next number to give, not the last one given, and is stored as text.
  EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_number'"), "2");
  // The whole payload is compared as text, so key order counts: keys are alphabetical at each
  // level. Amounts and quantities are strings, with 300 hundredths written as "3", while ids and
  // seq are plain numbers.
  EXPECT_EQ(till.text("SELECT payload FROM events"),
            "{\"data\":{\"lines\":[{\"formula_count\":0,\"formula_id\":null,\"formula_name\":\"\",\"options\":[],"
            "\"product_id\":1,\"product_name\":\"Café\",\"quantity\":\"3\",\"stock_exits\":[{\"product_id\":1,"
            "\"quantity\":\"3\"}],\"subtotal\":\"1500\",\"unit_price\":\"500\"}],\"membership_id\":7,"
            "\"number\":\"ABC-000001\",\"payment_method\":\"cash\",\"session\":\"" +
                std::string(SESSION) +
                "\",\"total\":\"1500\"},\"occurred_at\":\"2026-03-14T09:26:53.589+00:00\",\"seq\":1,\"type\":\"sale\","
                "\"uuid\":\"" +
                std::string(SALE) + "\"}");
  // Keys are product ids. A positive quantity is stock that leaves.
  EXPECT_EQ(till.text("SELECT stock_delta FROM events"), "{\"1\":\"3\"}");
  EXPECT_EQ(till.text("SELECT type || ' ' || session || ' ' || state FROM events"),
            "sale " + std::string(SESSION) + " pending");

  // Taken only now, because number() and text() above each lock the database themselves.
  auto db = till.state->db.lock();
  auto stored = sale_by_uuid(*db, SALE);
  // The first test is that the query worked, the second that it found a sale.
  ASSERT_TRUE(stored && *stored);
  // The stored lines must equal a fresh pricing of the same cart. The full catalogue serves here,
  // as its two extra records play no part in a cart of coffee.
  EXPECT_EQ((*stored)->lines, price_cart(DecodedSnapshot(snapshot()), THREE_COFFEES, {})->lines);
}

TEST(Checkout, EventOfADishWithOptionsAndAFormula) {
  Till till;
  std::vector<CartLine> cart = {item(POULET, 100, std::nullopt, {SAUCE_PIMENT}), item(BIERE, 200, PACK6)};
  // The total is 3000 + 200 for the dish with its sauce and 2 x 5000 for the packs, so 13200. The
  // cash amount is passed on purpose with a card payment.
  auto answer = checkout(*till.state, SALE, cart, paid("card", 13200, 20000));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->cash_received, std::nullopt) << "cash dropped on a card payment";
  EXPECT_EQ(answer->change, std::nullopt);
  EXPECT_EQ(till.number("SELECT cash_received IS NULL FROM sales"), 1);
  EXPECT_EQ(answer->lines[1], (LineView{"Bière (Pack de 6)", BIERE, Quantity{200}, Money{10000}}));
  std::string payload = till.text("SELECT payload FROM events");
  EXPECT_NE(payload.find("\"options\":[{\"extra_price\":\"200\",\"group\":\"Sauce\",\"name\":\"Piment\","
                         "\"option_id\":101}]"),
            std::string::npos)
      << payload;
  EXPECT_NE(payload.find("\"formula_count\":2,\"formula_id\":40,\"formula_name\":\"Pack de 6\""), std::string::npos)
      << payload;
  EXPECT_NE(payload.find("\"payment_method\":\"card\""), std::string::npos);
  EXPECT_EQ(payload.find("Awa"), std::string::npos) << "no cashier name in the event";
  EXPECT_EQ(payload.find("20000"), std::string::npos) << "no cash received in the event";
  // Two packs of 6 take 12 beers. The dish takes 0.5 Riz, and its Piment adds up the 0.2 of the
  // recipe and the 1 of the chosen sauce option. Products without a movement are absent, not
  // listed with zero.
  EXPECT_EQ(till.text("SELECT stock_delta FROM events"), "{\"4\":\"12\",\"6\":\"0.5\",\"9\":\"1.2\"}");
}

TEST(Checkout, SameUuidRecordsOnceAndAnswersTheFirstSale) {
  Till till;
  auto first = checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500, 2000));
  ASSERT_TRUE(first) << first.error().message;
  // Reading the signal clears it, so the check after the loop sees only what the repeated calls
  // did.
  ASSERT_TRUE(till.woken());
  const std::string upper = "6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F";
  // Another cart, another payment, even a wrong one: the stored sale answers.
  for (std::string form : {std::string(SALE), upper, std::string("6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f"),
                           "{" + upper + "}", "URN:uuid:" + std::string(SALE)}) {
    // The stored sale is looked up before the cart and payment are examined. Otherwise this
    // unknown method and total of 1 would be refused.
    auto again = checkout(*till.state, form, {item(BIERE, 100)}, paid("cheque", 1));
    ASSERT_TRUE(again) << form << ": " << again.error().message;
    EXPECT_EQ(*again, *first) << form;
  }
  EXPECT_EQ(till.sales_count(), 1);
  EXPECT_EQ(till.events_count(), 1);
  EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_number'"), "2");
  EXPECT_FALSE(till.woken());
  EXPECT_EQ(*till.notified, 1);

  // A price change and a cancellation since: still that sale, as it is now.
  Snapshot dearer = storable_snapshot();
  // The first product is the Café. Priced again, three would now cost 2700 and the 1500 shown
  // below would be refused.
  dearer.products[0].price = Money{900};
  till.store(dearer);
  till.sql("UPDATE sales SET status = 'cancelled'");
  auto late = checkout(*till.state, upper, THREE_COFFEES, paid("cash", 1500));
  ASSERT_TRUE(late);
  // The answer is read from the stored row and not remembered from the first call, so the later
  // cancellation shows while the sold total stays.
  EXPECT_TRUE(late->cancelled);
  EXPECT_EQ(late->total, Money{1500});
  EXPECT_EQ(till.events_count(), 1);

  // With the register closed and selling blocked the known uuid still answers.
  till.sql("UPDATE sessions SET closed_at = '2026-03-14T10:00:00.000+00:00', closed_by = 'Awa', counted = 0");
  till.sql("UPDATE meta SET value = '0' WHERE key = 'last_sync'");
  // An empty cart, an unknown method, a closed register and a blocked policy would each refuse a
  // new sale.
  EXPECT_TRUE(checkout(*till.state, SALE, {}, paid("x", 0)));
  EXPECT_EQ(till.events_count(), 1);
}

TEST(Checkout, RetriesAtTheSameTimeRecordOnce) {
  Till till;
  // Each slot starts as a failure, so a thread that gave no answer cannot pass for a success.
  std::vector<Result<SaleView>> answers(8, fail_with(code::internal, "not run"));
  std::vector<std::thread> threads;
  // Each thread writes to its own element, and the vector keeps its size while they run. The
  // answers are read only after all threads have joined.
  for (auto& a : answers)
    threads.emplace_back([&] { a = checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500, 1500)); });
  for (auto& t : threads) t.join();
  for (auto& a : answers) {
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(*a, *answers[0]);
  }
  EXPECT_EQ(till.sales_count(), 1);
  EXPECT_EQ(till.events_count(), 1);
  // Eight successful answers but one notification: the calls that found the sale already recorded
  // announce nothing.
  EXPECT_EQ(*till.notified, 1);
}

// Several cases carry more than one fault, and the error returned shows which check comes first:
// the lock, then the uuid, the policy, the session, the cart, the payment method and the shown
// total. The uuid has to come before the policy because a known sale is answered even on a blocked
// till.
TEST(Checkout, ChecksInOrderAndAFailureLeavesNothing) {
  const std::vector<CartLine> good = THREE_COFFEES;
  struct Case {
    const char* name;
    // May be null, in which case the till is left as the fixture built it.
    std::function<void(Till&)> setup;
    std::string uuid;
    std::vector<CartLine> cart;
    Payment payment;
    std::string_view code;
    std::string message;  // "" : not compared
  };
  // Closing the session row directly takes away the open register without queuing an event.
  auto close_register = [](Till& t) {
    t.sql("UPDATE sessions SET closed_at = '2026-03-14T10:00:00.000+00:00', closed_by = 'Awa', counted = 0");
  };
  auto stale_sync = [](Till& t) { t.sql("UPDATE meta SET value = '0' WHERE key = 'last_sync'"); };
  const Case cases[] = {
      {"signed out", [](Till& t) { t.state->login.lock()->current.reset(); }, "bad", {}, paid("x", 0), code::locked,
       "Caisse verrouillée : saisissez votre PIN."},
      {"idle too long", [](Till& t) { t.time->mono_ms += 5 * 60 * 1000; }, std::string(SALE), good,
       paid("cash", 1500), code::locked, ""},
      {"35-character uuid", nullptr, std::string(SALE).substr(1), good, paid("cash", 1500), code::uuid,
       "Vente illisible. Recommencez."},
      // Without a catalogue nobody is signed in, so the lock check answers first.
      {"no catalogue", [](Till& t) { t.sql("DELETE FROM snapshot"); }, std::string(SALE), {}, paid("x", 0),
       code::locked, ""},
      {"blocked before no session", [&](Till& t) { stale_sync(t); close_register(t); }, std::string(SALE), {},
       paid("x", 0), code::cannot_sell, ""},
      {"no session before the cart", close_register, std::string(SALE), {}, paid("x", 0), code::no_session,
       "Ouvrez d'abord la caisse."},
      {"cart before the payment", nullptr, std::string(SALE), {item(ANCIEN, 100)}, paid("x", 0), code::cart,
       "Un article du panier n'est plus en vente : retirez-le."},
      {"unknown method before the total", nullptr, std::string(SALE), good, paid("cheque", 1501), code::payment,
       "Moyen de paiement inconnu."},
      {"shown total", nullptr, std::string(SALE), good, paid("cash", 1501, 2000), code::total_changed,
       "Un prix vient de changer. Vérifiez le nouveau total avant d'encaisser."},
      {"cash short", nullptr, std::string(SALE), good, paid("cash", 1500, 1000), code::cash,
       "Le montant reçu est inférieur au total."},
      {"not paired", [](Till& t) { t.sql("DELETE FROM meta WHERE key = 'device_code'"); }, std::string(SALE), good,
       paid("cash", 1500), code::not_paired, "Cette caisse n'est pas encore reliée à BALVO."},
      {"event uuid already queued",
       [](Till& t) {
         // The event uuid is the sale's own, so this row makes the checkout fail while writing,
         // after its checks have passed. The unchanged sale count and counters then show that
         // everything was rolled back.
         t.sql("INSERT INTO events (seq, uuid, type, session, payload, stock_delta) VALUES (40, '" + std::string(SALE) +
               "', 'sale', 's', '{}', '{}')");
       },
       std::string(SALE), good, paid("cash", 1500), code::storage,
       "La caisse n'a pas pu enregistrer. Recommencez ; si cela continue, redémarrez la caisse."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Till till;
    // Values a new till would not have, so that a number or sequence used up by a refused checkout
    // shows as 42 or 10.
    till.sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('next_number', '41'), ('next_seq', '9')");
    if (c.setup) c.setup(till);
    // Counted after the setup, since the last case queues an event of its own.
    std::int64_t events_before = till.events_count();
    auto r = checkout(*till.state, c.uuid, c.cart, c.payment);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(till.sales_count(), 0);
    EXPECT_EQ(till.events_count(), events_before);
    EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_number'"), "41");
    EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_seq'"), "9");
    EXPECT_FALSE(till.woken());
    EXPECT_EQ(*till.notified, 0);
  }
}

// A sale counter spoiled from outside (lost, unreadable, behind the stored
// numbers): the next checkout takes the number after the highest stored one
// and writes the counter back with the sale, in the same transaction.
TEST(Checkout, SpoiledCounterFollowsTheHighestStoredNumber) {
  const struct {
    const char* name;
    std::optional<std::string> counter;  // none: the row removed
  } cases[] = {{"zero", "0"}, {"unreadable text", "douze"}, {"missing", std::nullopt}, {"behind", "2"},
               {"on the last number", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Till till;
    // Three real sales make ABC-000003 the highest stored number and leave the counter at 4 before
    // it is spoiled.
    for (int i = 1; i <= 3; ++i) {
      auto sold = checkout(*till.state, new_uuid().value(), THREE_COFFEES, paid("card", 1500));
      ASSERT_TRUE(sold) << sold.error().message;
      EXPECT_EQ(sold->number, format_sale_number("ABC", i));
    }
    if (c.counter)
      till.sql("UPDATE meta SET value = '" + *c.counter + "' WHERE key = 'next_number'");
    else
      till.sql("DELETE FROM meta WHERE key = 'next_number'");

    // A checkout that fails after taking its number writes nothing back.
    const std::string queued = new_uuid().value();
    // The same uuid in the queue makes the next checkout fail at its writes, when it has already
    // worked out a number.
    till.sql("INSERT INTO events (seq, uuid, type, session, payload, stock_delta) VALUES (90, '" + queued +
             "', 'sale', 's', '{}', '{}')");
    auto failed = checkout(*till.state, queued, THREE_COFFEES, paid("card", 1500));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, code::storage);
    EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_number'"), c.counter.value_or("<none>"));

    auto next = checkout(*till.state, new_uuid().value(), THREE_COFFEES, paid("card", 1500));
    ASSERT_TRUE(next) << next.error().message << " / " << next.error().detail;
    EXPECT_EQ(next->number, "ABC-000004");
    EXPECT_EQ(till.text("SELECT value FROM meta WHERE key = 'next_number'"), "5");
    // Three sales from the loop and this one; the failed checkout left none.
    EXPECT_EQ(till.sales_count(), 4);
    // A second sale shows that the counter written back is used normally again: it held 5 and
    // gives ABC-000005.
    auto after = checkout(*till.state, new_uuid().value(), THREE_COFFEES, paid("card", 1500));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->number, "ABC-000005");
  }
}

TEST(Checkout, BlockedPolicyGivesItsOwnMessage) {
  Till till;
  till.sql("UPDATE meta SET value = '0' WHERE key = 'last_sync'");
  SellingCheck verdict;
  {
    // The block gives the database back before checkout runs on the same till.
    auto db = till.state->db.lock();
    verdict = *selling_policy(till.state->clock, *db, (*load_snapshot(*db))->snapshot.policy);
  }
  ASSERT_FALSE(verdict.allowed);
  auto r = checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500));
  ASSERT_FALSE(r);
  // The policy's message is passed on unchanged, with no detail. The verdict is computed here
  // rather than written out, so the test does not depend on its wording.
  EXPECT_EQ(r.error(), (AppError{code::cannot_sell, verdict.message, ""}));
}

TEST(Checkout, CashWithoutAmountAndNumbersFollow) {
  Till till;
  // The cash amount is optional. Without it there is nothing to compare with the total, and no
  // change is worked out.
  auto a = checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->cash_received, std::nullopt);
  EXPECT_EQ(a->change, std::nullopt);
  // Half a Pain at 25 is 12.5, and checkout accepts 12. With the 37.5 that becomes 38 in the quote
  // test, this shows exact halves going to the even neighbour.
  auto b = checkout(*till.state, "00000000-0000-4000-8000-000000000002", {item(PAIN, 50)}, paid("mobile_money", 12));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->number, "ABC-000002");
  EXPECT_EQ(b->payment_label, "Mobile Money");
  EXPECT_EQ(till.number("SELECT max(seq) FROM events"), 2);
}

TEST(SaleUuid, FormsAndRefusals) {
  const std::string want = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  // The accepted forms are hyphenated, 32 bare digits, hyphenated in braces, and hyphenated after
  // a urn:uuid: prefix. Letter case is free everywhere, and the result is the same lower-case
  // text.
  for (const char* form : {"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F",
                           "6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f", "{6f1c2d3e-4b5a-4C6D-8e7f-0a1b2c3d4e5f}",
                           "urn:uuid:6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "UrN:UuId:6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"}) {
    auto r = parse_sale_uuid(form);
    ASSERT_TRUE(r) << form;
    EXPECT_EQ(*r, want) << form;
  }
  // Braces and the urn prefix are refused around the bare 32 digits, as are a misplaced hyphen,
  // another sign in its place and a leading space. The last entry has 36 characters but 37 bytes,
  // since its final letter takes two.
  for (const char* bad : {"", "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5", "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5ff",
                          "6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5g", "6f1c2d3e-4b5a-4c6d-8e7f+0a1b2c3d4e5f",
                          "6f1c2d3e4-b5a-4c6d-8e7f-0a1b2c3d4e5f", "{6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f}",
                          "{6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "urn:uuid:6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f",
                          " 6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5\xc3\xa9"}) {
    auto r = parse_sale_uuid(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, code::uuid);
    EXPECT_EQ(r.error().message, "Vente illisible. Recommencez.");
    EXPECT_FALSE(r.error().detail.empty());
  }
}

TEST(Quote, PricesWithoutLockCheckOrWrites) {
  Till till;
  till.state->login.lock()->current.reset();
  till.sql("UPDATE meta SET value = '0' WHERE key = 'last_sync'");  // a blocked policy does not matter
  // Half an Eau at 75 is 37.5, rounded to 38. The Hot-dog costs 1000 + 200 + 300 = 1500, which
  // gives 1538.
  auto q = quote(*till.state, {item(EAU, 50), item(HOTDOG, 100, std::nullopt, {GARNI_FRITES, GARNI_KETCHUP})},
                 std::nullopt);
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ(q->total, Money{1538});
  ASSERT_EQ(q->lines.size(), 2u);
  EXPECT_EQ(q->lines[1], (LineView{"Hot-dog (Frites, Ketchup)", HOTDOG, Quantity{100}, Money{1500}}));

  auto refused = quote(*till.state, {item(POULET, 100)}, std::nullopt);
  ASSERT_FALSE(refused);
  // The refusal names the article and the group that still needs a choice, with the group name in
  // lower case.
  EXPECT_EQ(refused.error(), (AppError{code::cart, "Poulet : choisissez sauce.", ""}));
  EXPECT_EQ(till.events_count(), 0);
  EXPECT_FALSE(till.woken());
  EXPECT_EQ(*till.notified, 0);

  // The missing catalogue has an error of its own here because quote checks no lock. In checkout
  // the same deletion is answered as locked.
  till.sql("DELETE FROM snapshot");
  auto none = quote(*till.state, {item(CAFE, 100)}, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, code::no_catalog);
}

TEST(Quote, FromSaleLinesOfTheSaleCorrected) {
  Till till;
  ASSERT_TRUE(checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500)));
  Snapshot dearer = storable_snapshot();
  dearer.products[0].price = Money{900};
  till.store(dearer);
  // Two coffees kept from the sale stay at 500 each and the added one costs 900, so 1900 in all.
  auto q = quote(*till.state, {from_sale(CAFE, 200, 0), item(CAFE, 100)}, std::string(SALE));
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ(q->lines[0].subtotal, Money{1000}) << "sold price kept";
  EXPECT_EQ(q->lines[1].subtotal, Money{900}) << "new line at today's price";
  EXPECT_EQ(q->total, Money{1900});
  // Read as given, never parsed: the upper-case form names no stored sale.
  for (std::optional<std::string> other : {std::optional<std::string>("6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"),
                                           std::optional<std::string>()}) {
    auto r = quote(*till.state, {from_sale(CAFE, 200, 0)}, other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (AppError{code::cart, "Cette ligne ne fait pas partie de la vente.", ""}));
  }
}

TEST(Sales, OpenSessionNewestFirst) {
  Till till;
  auto empty = sales(*till.state);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(checkout(*till.state, SALE, THREE_COFFEES, paid("cash", 1500)));
  ASSERT_TRUE(checkout(*till.state, "00000000-0000-4000-8000-000000000002", {item(PAIN, 100)}, paid("card", 25)));
  auto list = sales(*till.state);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].number, "ABC-000002");
  EXPECT_EQ((*list)[1].number, "ABC-000001");

  till.sql("UPDATE sessions SET closed_at = '2026-03-14T10:00:00.000+00:00', closed_by = 'Awa', counted = 0");
  auto after = sales(*till.state);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty()) << "no open session: an empty list, not an error";

  // The register is still closed here, so the lock is checked before the session: signed out gives
  // an error, not the empty list.
  till.state->login.lock()->current.reset();
  auto locked = sales(*till.state);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, code::locked);
}

}  // namespace
}  // namespace caisse
