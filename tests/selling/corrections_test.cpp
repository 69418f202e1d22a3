/*
 * Checks how a recorded sale is cancelled or modified with a manager's approval. The reason and
 * the sale itself are examined before the PIN, so a request refused for those does not count as a
 * failed attempt. A wrong PIN is counted per member and stays counted although the correction is
 * refused. An accepted correction rewrites the stored sale, queues an event with the stock
 * difference and wakes the waiting side. CorrectionTill supplies one open register with one sale,
 * which the tests then correct.
 */
#include "selling/corrections.h"

#include <gtest/gtest.h>

#include "selling/register.h"
#include "till_fixture.h"

namespace caisse {
namespace {

using selling_test::member;
using selling_test::plain_line;
using selling_test::product;
using selling_test::record_sale;
using selling_test::stored_sale;
using selling_test::Till;

TEST(CutReason, TrimsUnicodeWhiteSpaceAndKeeps200Characters) {
  EXPECT_EQ(cut_reason("\u00a0\u3000 erreur de caisse\t\n\u2003"), "erreur de caisse");
  // Each letter takes two bytes in UTF-8, so a limit that counted bytes would keep only 100 of
  // them.
  std::string long_reason;
  for (int i = 0; i < 250; ++i) long_reason += "é";
  std::string first200;
  for (int i = 0; i < 200; ++i) first200 += "é";
  // Trimming comes before cutting. The other way round, the two leading spaces would use up two of
  // the 200 places.
  EXPECT_EQ(cut_reason("  " + long_reason), first200);
  EXPECT_EQ(cut_reason(" \u00a0 "), "");
}

// Staff: 7 a cashier, 9 and 10 managers with PINs, 11 a manager who has no
// PIN yet, 12 a cashier with a PIN who may not correct.
struct CorrectionTill : Till {
  Product cafe = product(1, "Café", 500, 1000);
  // Kept as a member so that a test can change the staff or the policy and store the catalogue
  // again.
  Snapshot snap;
  std::string sale;
  CorrectionTill() {
    snap.staff = {member(7, "Awa", false, std::string("111111")), member(9, "Koffi", true, std::string("123456")),
                  member(10, "Mariam", true, std::string("654321")), member(11, "Yao", true, std::nullopt),
                  member(12, "Ama", false, std::string("222222"))};
    snap.products = {cafe};
    // Stored before the sign-in, since the member who signs in is found in its staff list.
    store(snap);
    sign_in(7);
    EXPECT_TRUE(open_register(s(), Money(0)));
    // Two Café at 500, so 1000 in cash. With the opening of the register this leaves two events in
    // the queue, the count later checks start from.
    sale = record_sale(s(), 7, "cash", {plain_line(cafe, 200)}, Money(1000));
    // Reading the signal clears it, so that a later woken() reports only what the corrections did.
    woken();
  }
  // The default reason is long enough to pass, so a test that gives only an id and a PIN is about
  // the approval.
  Manager manager(std::int64_t id, std::string pin, std::string reason = "erreur de saisie") {
    return Manager{id, std::move(pin), std::move(reason)};
  }
  Result<SaleView> cancel(const Manager& m, bool restock = true) { return cancel_sale(s(), sale, m, restock); }
};

TEST(CorrectionApproval, WrongPinsCountUntilLockedAndStayCounted) {
  CorrectionTill till;
  const char* expected[] = {"PIN incorrect. Encore 4 essais.", "PIN incorrect. Encore 3 essais.",
                            "PIN incorrect. Encore 2 essais.", "PIN incorrect. Encore 1 essai."};
  // Five failures lock the member. The first four refusals tell how many tries remain, from 4 down
  // to 1.
  for (int i = 0; i < 4; ++i) {
    auto r = till.cancel(till.manager(9, "000000"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), app_error(code::pin, expected[i]));
    EXPECT_EQ(till.pin_failures_of(9), i + 1);
  }
  const AppError locked = app_error(code::pin_locked, msg::pin_locked);
  EXPECT_EQ(till.cancel(till.manager(9, "000000")).error(), locked);  // the fifth failure
  // Once locked, the PIN is no longer compared: the right one is refused too, and the count stays
  // at 5 instead of being reset or raised.
  EXPECT_EQ(till.cancel(till.manager(9, "123456")).error(), locked);  // the right PIN no longer helps
  EXPECT_EQ(till.pin_failures_of(9), 5);

  // Nothing of the sale changed and nothing was queued or announced.
  EXPECT_FALSE(stored_sale(till.s(), till.sale)->cancelled);
  // The two events are the opening of the register and the sale.
  EXPECT_EQ(till.events().size(), 2u);
  EXPECT_FALSE(till.woken());

  // Another manager's right PIN after wrong ones resets their count only.
  EXPECT_FALSE(till.cancel(till.manager(10, "999999")));
  EXPECT_EQ(till.pin_failures_of(10), 1);
  // A success sets the count of this manager back to zero and leaves the locked one at 5, so
  // counts belong to a member and not to the till.
  auto ok = till.cancel(till.manager(10, "654321"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(till.pin_failures_of(10), 0);
  EXPECT_EQ(till.pin_failures_of(9), 5);
  EXPECT_EQ(ok->correction, "Annulée par Mariam : erreur de saisie");
}

TEST(CorrectionApproval, WhoMayApprove) {
  CorrectionTill till;
  struct Case {
    const char* what;
    Manager manager;
    AppError expected;
  };
  // An unknown id gets the same answer as a cashier. A manager without a PIN gets a separate
  // error, and what was typed is not counted, as there is nothing to compare it with.
  const Case cases[] = {
      {"a cashier with the right PIN", till.manager(12, "222222"), app_error(code::manager, msg::manager)},
      {"the signed-in cashier", till.manager(7, "111111"), app_error(code::manager, msg::manager)},
      {"an unknown id", till.manager(99, "123456"), app_error(code::manager, msg::manager)},
      {"a manager without PIN", till.manager(11, "123456"), app_error(code::no_pin, msg::no_pin)},
  };
  for (const auto& c : cases) {
    auto r = till.cancel(c.manager);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.expected) << c.what;
  }
  EXPECT_EQ(till.pin_failures_of(12), 0);
  EXPECT_EQ(till.pin_failures_of(11), 0);
}

// Two staff entries share membership id 13: first one who may not correct,
// with a PIN of its own, then the one who may. The approval checks the PIN
// of the entry that may correct, and only that one.
TEST(CorrectionApproval, TwoEntriesOfOneMemberCheckTheManagersPin) {
  CorrectionTill till;
  // The entry that may not correct is stored first, so a lookup that stopped at the first matching
  // id would check the wrong PIN and refuse the manager.
  till.snap.staff.push_back(member(13, "Kodjo", false, std::string("333333")));
  till.snap.staff.push_back(member(13, "Edem", true, std::string("444444")));
  till.store(till.snap);
  const struct {
    const char* what;
    const char* pin;
    std::optional<AppError> refused;  // none: approved
    std::int64_t failures_after;
  } steps[] = {
      {"the first entry's own PIN", "333333", app_error(code::pin, "PIN incorrect. Encore 4 essais."), 1},
      {"a PIN of nobody", "000000", app_error(code::pin, "PIN incorrect. Encore 3 essais."), 2},
      {"the manager entry's PIN", "444444", std::nullopt, 0},
  };
  // The steps share one till and depend on their order: two failures bring the count to 2, and the
  // approval then clears it.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto r = till.cancel(till.manager(13, step.pin));
    if (step.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *step.refused);
      EXPECT_FALSE(stored_sale(till.s(), till.sale)->cancelled);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->correction, "Annulée par Edem : erreur de saisie");
      EXPECT_TRUE(stored_sale(till.s(), till.sale)->cancelled);
    }
    EXPECT_EQ(till.pin_failures_of(13), step.failures_after);
  }
}

TEST(CheckCorrection, OrderOfChecksBeforeThePin) {
  CorrectionTill till;
  // A sale of an earlier, closed session.
  std::string old_sale = till.sale;
  // The counted amount matches the drawer: opened with 0, plus the 1000 of the cash sale.
  ASSERT_TRUE(close_register(till.s(), Money(1000)));
  ASSERT_TRUE(open_register(till.s(), Money(0)));
  std::string fresh = record_sale(till.s(), 7, "card", {plain_line(till.cafe, 100)});
  std::string upper = fresh;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Cancelled with the right PIN, so the failure count is still zero when the cases begin.
  ASSERT_TRUE(cancel_sale(till.s(), fresh, till.manager(9, "123456"), false));

  struct Case {
    const char* what;
    std::string uuid;
    std::string reason;
    AppError expected;
  };
  // The first case names a sale that is already cancelled and still gets the reason error, so the
  // reason is checked before the sale. Sale uuids are compared as given here: the upper-case form
  // is not found.
  const Case cases[] = {
      {"two letters between spaces", fresh, "  ab  ", app_error(code::reason, msg::reason)},
      {"an unknown sale", "nope", "erreur", app_error(code::sale, msg::sale_not_found)},
      {"an upper-case uuid", upper, "erreur", app_error(code::sale, msg::sale_not_found)},
      {"a cancelled sale", fresh, "erreur", app_error(code::sale, msg::sale_cancelled)},
      {"a sale of a closed session", old_sale, "erreur", app_error(code::sale, msg::sale_closed)},
  };
  for (const auto& c : cases) {
    // A wrong PIN: none of these gets far enough to count it.
    auto r = cancel_sale(till.s(), c.uuid, till.manager(9, "000000", c.reason), true);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.expected) << c.what;
    // The empty cart would be refused by itself. Getting the same error as the cancellation shows
    // that both go through the same checks before the cart is looked at.
    auto m = modify_sale(till.s(), c.uuid, {}, Payment{"cash", std::nullopt, Money(0)},
                         till.manager(9, "000000", c.reason));
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error(), c.expected) << c.what;
  }
  EXPECT_EQ(till.pin_failures_of(9), 0);
  // Three letters are enough.
  auto db = till.s().db.lock();
  auto ctx = check_correction(till.s(), *db, old_sale, till.manager(9, "123456", " abc "));
  ASSERT_FALSE(ctx);
  EXPECT_EQ(ctx.error().message, msg::sale_closed);
}

TEST(CancelSale, LockedWithoutMember) {
  CorrectionTill till;
  till.s().login.lock()->current.reset();
  // The manager's PIN is right, but an approval does not replace a signed-in member.
  EXPECT_EQ(till.cancel(till.manager(9, "123456")).error(), app_error(code::locked, msg::locked));
  EXPECT_EQ(till.pin_failures_of(9), 0);
}

TEST(CancelSale, LongReasonIsCutInTheTextAndTheEvent) {
  CorrectionTill till;
  std::string reason;
  for (int i = 0; i < 250; ++i) reason += "ç";
  // Without restocking, the sale is cancelled but the goods do not come back, so the event below
  // carries an empty stock difference.
  auto r = till.cancel(till.manager(9, "123456", "  " + reason + "  "), false);
  ASSERT_TRUE(r) << r.error().message;
  std::string cut = cut_reason(reason);
  EXPECT_EQ(cut.size(), 400u);  // 200 two-byte characters
  EXPECT_EQ(r->correction, "Annulée par Koffi : " + cut);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->printed);
  auto ev = till.events().back();
  // The closing quote is part of the search, so a reason longer than the 200 characters would not
  // match.
  EXPECT_NE(ev.payload.find("\"reason\":\"" + cut + "\""), std::string::npos);
  EXPECT_EQ(ev.stock_delta, "{}");
}

TEST(ModifySale, RefusalsAndStockMovements) {
  CorrectionTill till;  // the sale: 2 Café at 500, cash 1000
  const Manager koffi{9, "123456", "correction"};
  // The last argument is the position of the line in the stored sale, or nothing for a newly added
  // line.
  auto line = [](std::int64_t product, std::int64_t qty, std::optional<std::uint64_t> from) {
    return CartLine{
        .product_id = product, .quantity = Quantity(qty), .formula_id = {}, .options = {}, .from_sale = from};
  };
  struct Refusal {
    const char* what;
    std::vector<CartLine> cart;
    Payment payment;
    AppError expected;
  };
  // A different cash amount alone does not count as a change. The unknown method also comes with a
  // wrong total, which shows that the method is checked first. Three Café make 1500, so a seen
  // total of 1000 is out of date and 1000 in cash is too little.
  const Refusal refusals[] = {
      {"same lines, same method, other cash", {line(1, 200, 0)}, Payment{"cash", Money(5000), Money(1000)},
       app_error(code::sale, msg::sale_unchanged)},
      {"empty cart", {}, Payment{"cash", std::nullopt, Money(0)}, app_error(code::cart, msg::cart_empty)},
      {"a line of another product", {line(2, 100, 0)}, Payment{"cash", std::nullopt, Money(0)},
       app_error(code::cart, msg::cart_line_not_in_sale)},
      {"unknown method", {line(1, 300, 0)}, Payment{"cheque", std::nullopt, Money(1)},
       app_error(code::payment, msg::payment_unknown)},
      {"total seen differs", {line(1, 300, 0)}, Payment{"card", std::nullopt, Money(1000)},
       app_error(code::total_changed, msg::total_changed)},
      {"cash short", {line(1, 300, 0)}, Payment{"cash", Money(1000), Money(1500)},
       app_error(code::cash, msg::cash_short)},
  };
  for (const auto& r : refusals) {
    auto m = modify_sale(till.s(), till.sale, r.cart, r.payment, koffi);
    ASSERT_FALSE(m) << r.what;
    EXPECT_EQ(m.error(), r.expected) << r.what;
  }
  EXPECT_EQ(till.events().size(), 2u);
  EXPECT_FALSE(till.woken());

  // The selling policy is not consulted: a till that may not sell still corrects.
  till.snap.policy.can_sell = false;
  till.store(till.snap);

  struct Change {
    const char* what;
    std::vector<CartLine> cart;
    Payment payment;
    const char* delta;
    std::int64_t total;
  };
  // Each change applies to the result of the one before, and its stock difference is taken against
  // that. Going from 2 to 3 takes one more out. In the last, removing the line gives 3 back and
  // the new line takes 1, so the difference is -2.
  const Change changes[] = {
      {"another method only", {line(1, 200, 0)}, Payment{"card", Money(1000), Money(1000)}, "{}", 1000},
      {"2 raised to 3", {line(1, 300, 0)}, Payment{"card", std::nullopt, Money(1500)}, R"({"1":"1"})", 1500},
      {"line removed, a new one added", {line(1, 100, std::nullopt)}, Payment{"cash", Money(500), Money(500)},
       R"({"1":"-2"})", 500},
  };
  for (const auto& c : changes) {
    auto m = modify_sale(till.s(), till.sale, c.cart, c.payment, koffi);
    ASSERT_TRUE(m) << c.what << ": " << m.error().message;
    EXPECT_EQ(m->total, Money(c.total)) << c.what;
    EXPECT_FALSE(m->cancelled);
    EXPECT_EQ(till.events().back().stock_delta, c.delta) << c.what;
    EXPECT_EQ(till.events().back().type, "sale_modify");
    // Reading clears the signal, so every round proves that its own correction set it.
    EXPECT_TRUE(till.woken());
  }
  // The stored sale now holds the last correction: a new line of 1 Café and
  // its own exit, cash 500 received.
  auto stored = stored_sale(till.s(), till.sale);
  ASSERT_EQ(stored->lines.size(), 1u);
  // The stored line keeps its full exit of 1, while the event carried only the difference of -2.
  // The next correction is worked out from these exits.
  EXPECT_EQ(stored->lines[0].stock_exits, (std::vector<StockExit>{{1, Quantity(100)}}));
  EXPECT_EQ(stored->cash_received, Money(500));
  EXPECT_EQ(stored->payment_method, "cash");
  // A correction keeps the number of the sale and does not take a new one.
  EXPECT_EQ(stored->number, "ABC-000001");
  EXPECT_EQ(stored->correction, "Modifiée par Koffi : correction");
}

}  // namespace
}  // namespace caisse
