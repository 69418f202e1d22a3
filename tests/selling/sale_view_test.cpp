/*
 * Checks the payment rules and the turning of a stored Sale into the SaleView shown for it, on
 * values built in memory without a till or database. One table runs payments through check_payment
 * and compares each outcome as a single string. The view test builds one Sale, then changes its
 * fields and converts it again, so its later checks depend on the earlier assignments.
 */
#include "selling/sale_view.h"

#include <gtest/gtest.h>

#include <climits>

namespace caisse {
namespace {

// Flattens the three possible results into text, so one table column can hold them: "code:
// message" for a refusal, "keep N" when the received cash is kept, "keep none" when it is dropped.
std::string payment_outcome(std::string method, std::optional<std::int64_t> cash, std::int64_t shown,
                            std::int64_t total) {
  Payment p{std::move(method), cash ? std::optional<Money>(Money{*cash}) : std::nullopt, Money{shown}};
  auto r = check_payment(p, Money{total});
  if (!r) return std::string(r.error().code) + ": " + r.error().message;
  return *r ? "keep " + std::to_string((*r)->v) : "keep none";
}

TEST(CheckPayment, OrderAndCashKept) {
  struct Case { const char* method; std::optional<std::int64_t> cash; std::int64_t shown, total; const char* want; };
  // The cheque row has two faults, an unknown method and 1501 shown against 1500, and fixes that
  // the method is reported first. 1499 and 1500 mark the cash boundary: one below is refused, the
  // exact total passes. A card payment with 10 received is accepted, because cash is neither
  // checked nor kept for other methods.
  const Case cases[] = {
      {"cheque", std::nullopt, 1501, 1500, "payment: Moyen de paiement inconnu."},
      {"CASH", 2000, 1500, 1500, "payment: Moyen de paiement inconnu."},
      {"cash", 2000, 1501, 1500, "total_changed: Un prix vient de changer. Vérifiez le nouveau total avant d'encaisser."},
      {"cash", 1000, 1500, 1500, "cash: Le montant reçu est inférieur au total."},
      {"cash", 1499, 1500, 1500, "cash: Le montant reçu est inférieur au total."},
      {"cash", 1500, 1500, 1500, "keep 1500"},
      {"cash", 2000, 1500, 1500, "keep 2000"},
      {"cash", std::nullopt, 1500, 1500, "keep none"},
      {"card", 2000, 1500, 1500, "keep none"},
      {"card", 10, 1500, 1500, "keep none"},
      {"mobile_money", std::nullopt, 0, 0, "keep none"},
      {"other", std::nullopt, -200, -200, "keep none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(payment_outcome(c.method, c.cash, c.shown, c.total), c.want) << c.method << " " << c.shown;
}

TEST(PaymentMethods, TableAndLabels) {
  ASSERT_EQ(PAYMENT_METHODS.size(), 4u);
  EXPECT_EQ(PAYMENT_METHODS[0].first, "cash");
  EXPECT_EQ(PAYMENT_METHODS[3].first, "other");
  EXPECT_EQ(payment_label("cash"), "Espèces");
  EXPECT_EQ(payment_label("mobile_money"), "Mobile Money");
  EXPECT_EQ(payment_label("card"), "Carte bancaire");
  EXPECT_EQ(payment_label("other"), "Autre");
  // A label falls back to "Autre" for an unknown method, whereas check_payment refuses one.
  EXPECT_EQ(payment_label("voucher"), "Autre");
  EXPECT_EQ(no_session_error(), (AppError{code::no_session, "Ouvrez d'abord la caisse.", ""}));
}

// Product id 4 is fixed here and reappears in the expected LineViews; quantities and subtotal are
// left to the caller.
Line named_line(std::string product, std::string formula, std::vector<std::string> options) {
  Line l;
  l.product_id = 4;
  l.product_name = std::move(product);
  l.formula_name = std::move(formula);
  for (auto& o : options) l.options.push_back(LineOption{1, "G", std::move(o), Money{0}});
  return l;
}

TEST(SaleView, FromStoredSale) {
  Sale s;
  s.uuid = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  s.number = "ABC-000001";
  s.session = "session";
  s.cashier = "Awa";
  s.occurred_at = "2026-03-14T09:26:53.589+00:00";
  s.payment_method = "voucher";
  s.total = Money{11500};
  s.cash_received = Money{11000};
  s.correction = "Modifiée par Ali : erreur";
  s.prints = 2;
  Line formula = named_line("Bière", "Menu midi", {});
  formula.formula_count = 2;
  // Differs on purpose from the 2 formulas: the view must show 200 hundredths, taken from
  // formula_count, and not these 1200.
  formula.quantity = Quantity{1200};
  formula.subtotal = Money{10000};
  Line plain = named_line("Café", "", {});
  plain.quantity = Quantity{150};
  plain.subtotal = Money{1500};
  Line huge = named_line("Lot", "Lot", {});
  // Times 100 this would pass the 64-bit limit, so the view's quantity stops at INT64_MAX.
  huge.formula_count = INT64_MAX / 10;
  s.lines = {formula, plain, huge};

  SaleView v = sale_view(s);
  EXPECT_EQ(v.uuid, s.uuid);
  EXPECT_EQ(v.number, "ABC-000001");
  EXPECT_EQ(v.cashier, "Awa");
  EXPECT_EQ(v.occurred_at, s.occurred_at);
  EXPECT_EQ(v.payment_method, "voucher");
  EXPECT_EQ(v.payment_label, "Autre");
  EXPECT_EQ(v.total, Money{11500});
  EXPECT_EQ(v.cash_received, Money{11000});
  EXPECT_EQ(v.change, Money{-500}) << "a stored sale may have received less";
  EXPECT_FALSE(v.cancelled);
  EXPECT_EQ(v.correction, s.correction);
  EXPECT_TRUE(v.printed);
  ASSERT_EQ(v.lines.size(), 3u);
  EXPECT_EQ(v.lines[0], (LineView{"Bière (Menu midi)", 4, Quantity{200}, Money{10000}}));
  EXPECT_EQ(v.lines[1], (LineView{"Café", 4, Quantity{150}, Money{1500}}));
  EXPECT_EQ(v.lines[2].quantity, Quantity{INT64_MAX}) << "formula count in hundredths saturates";

  s.cash_received = std::nullopt;
  s.prints = 0;
  s.cancelled = true;
  v = sale_view(s);
  EXPECT_EQ(v.change, std::nullopt);
  EXPECT_FALSE(v.printed);
  EXPECT_TRUE(v.cancelled);

  // INT64_MAX - (-1) is one more than 64 bits can hold.
  s.cash_received = Money{INT64_MAX};
  s.total = Money{-1};
  EXPECT_EQ(sale_view(s).change, std::nullopt) << "a difference beyond 64 bits is left out";
  EXPECT_EQ(collect_sale_views({s, s}).size(), 2u);
}

}  // namespace
}  // namespace caisse
