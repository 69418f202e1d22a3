/*
 * Pins the JSON text of the views handed to the page, then reads some of it back. Two helpers
 * build a fixed sale and session, and most results are compared with literal text, so key order,
 * nulls and the split between quoted amounts and bare numbers are part of the check. Figures such
 * as totals are set by hand: the tests cover writing, not the sums.
 */
#include <gtest/gtest.h>

#include "db/views.h"
#include "support/fixtures.h"

namespace caisse {
namespace {

// Paid 500 for a total of 300, hence 200 in change. cancelled, correction and printed are left
// untouched, so the expected text also pins their defaults: false, empty and false.
SaleView cash_sale() {
  SaleView s;
  s.uuid = "3f2b8a1e-9c4d-4e5f-8a6b-7c8d9e0f1a2b";
  s.number = "ABC-000001";
  s.cashier = "Awa";
  s.occurred_at = "2024-05-01T12:30:00.000+00:00";
  s.payment_method = "cash";
  s.payment_label = "Espèces";
  s.total = Money(300);
  s.cash_received = Money(500);
  s.change = Money(200);
  s.lines = {LineView{"Eau", 3, Quantity(100), Money(300)}};
  return s;
}

// The three empty optionals are the closing time, the closer and the counted cash; a session still
// open has none of them and writes each as null.
RegisterSession open_session() {
  return RegisterSession{"0b7e9c52-5d3f-4c1e-9a49-2f6a1c9e8d10", "2024-05-01T08:00:00.000+00:00", "Awa", Money(10000),
                         std::nullopt, std::nullopt, std::nullopt};
}

TEST(ViewRecords, SaleViews) {
  EXPECT_EQ(json::to_text(cash_sale()),
            R"({"uuid":"3f2b8a1e-9c4d-4e5f-8a6b-7c8d9e0f1a2b","number":"ABC-000001","cashier":"Awa",)"
            R"("occurred_at":"2024-05-01T12:30:00.000+00:00","payment_method":"cash","payment_label":"Espèces",)"
            R"("total":"300","cash_received":"500","change":"200",)"
            R"("lines":[{"label":"Eau","product_id":3,"quantity":"1","subtotal":"300"}],)"
            R"("cancelled":false,"correction":"","printed":false})");
  SaleView card = cash_sale();
  card.payment_method = "card";
  card.payment_label = "Carte bancaire";
  // An absent amount keeps its key and becomes null; it is not dropped from the object or written
  // as "0".
  card.cash_received.reset();
  card.change.reset();
  card.cancelled = true;
  card.correction = "Client parti";
  card.printed = true;
  std::string out;
  write_sale_view(out, card);
  EXPECT_EQ(out, R"({"uuid":"3f2b8a1e-9c4d-4e5f-8a6b-7c8d9e0f1a2b","number":"ABC-000001","cashier":"Awa",)"
                 R"("occurred_at":"2024-05-01T12:30:00.000+00:00","payment_method":"card","payment_label":"Carte bancaire",)"
                 R"("total":"300","cash_received":null,"change":null,)"
                 R"("lines":[{"label":"Eau","product_id":3,"quantity":"1","subtotal":"300"}],)"
                 R"("cancelled":true,"correction":"Client parti","printed":true})");
  out.clear();
  // The label ends in a closing parenthesis right before a quote, which would end a plain raw
  // string early, so the expected text uses the delimiter j.
  write_line_view(out, LineView{"Garba (Attiéké, Sauce graine)", 30, Quantity(150), Money(1500)});
  EXPECT_EQ(out, R"j({"label":"Garba (Attiéké, Sauce graine)","product_id":30,"quantity":"1.5","subtotal":"1500"})j");
  EXPECT_EQ(json::to_text(Quote{{}, Money(0)}), R"({"lines":[],"total":"0"})");
}

TEST(ViewRecords, ZReports) {
  ZReport open;
  open.session = open_session();
  // The figures agree with each other: 800 + 300 makes 1100 over 2 + 1 sales, and the expected
  // cash is the float of 10000 plus the 800 in cash, without the card sales. The cancelled 500
  // stands apart from the 1100.
  open.totals = Totals{{MethodTotal{"cash", "Espèces", 2, Money(800)}, MethodTotal{"card", "Carte bancaire", 1, Money(300)}},
                       3, Money(1100), 1, Money(500), Money(10000), Money(10800)};
  std::string out;
  write_z_report(out, open);
  EXPECT_EQ(out,
            R"({"session":{"uuid":"0b7e9c52-5d3f-4c1e-9a49-2f6a1c9e8d10","opened_at":"2024-05-01T08:00:00.000+00:00",)"
            R"("opened_by":"Awa","opening_float":"10000","closed_at":null,"closed_by":null,"counted":null},)"
            R"("totals":{"methods":[{"method":"cash","label":"Espèces","count":2,"total":"800"},)"
            R"({"method":"card","label":"Carte bancaire","count":1,"total":"300"}],"count":3,"total":"1100",)"
            R"("cancelled_count":1,"cancelled_total":"500","opening_float":"10000","expected_cash":"10800"},)"
            R"("difference":null,"final":false})");
  ZReport closed = open;
  closed.session.closed_at = "2024-05-01T20:00:00.000+00:00";
  closed.session.closed_by = "Koffi";
  closed.session.counted = Money(10700);
  // 10700 counted against 10800 expected leaves -100; a shortfall is negative.
  closed.difference = Money(-100);
  closed.final = true;
  auto text = json::to_text(closed);
  EXPECT_NE(text.find(R"("closed_at":"2024-05-01T20:00:00.000+00:00","closed_by":"Koffi","counted":"10700"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("difference":"-100","final":true})"), std::string::npos);
}

TEST(ViewRecords, StateViews) {
  // With nothing but the version set, the text pins the defaults: idle_lock_min at 5, selling
  // allowed, auto_print on, and null for the parts that are not there yet.
  StateView before;
  before.version = "0.2.0";
  EXPECT_EQ(json::to_text(before),
            R"({"paired":false,"revoked":false,"server":"","version":"0.2.0","device":null,"company":null,"user":null,)"
            R"("idle_lock_min":5,"session":null,"selling":{"allowed":true,"level":"ok","message":""},)"
            R"("sync":{"status":"online","pending":0,"quarantined":0,"minutes_offline":0,"last_sync_at":null,"problem":""},)"
            R"("printer_ready":false,"auto_print":true,"last_sale":null})");
  StateView paired = before;
  paired.paired = true;
  paired.server = "https://bo.example.test";
  paired.device = Device{"ABC", "Caisse 1"};
  paired.company = Company{"Maquis", "", "", "Africa/Abidjan", "XOF"};
  paired.user = CurrentUser{7, "Awa", "gérant", true, false};
  // The largest unsigned 64-bit value: written through a signed type it would come out as -1, and
  // through a double it would lose its last digits.
  paired.idle_lock_min = 18446744073709551615u;
  paired.session = open_session();
  paired.selling = SellingCheck{true, SellingLevel::Manager, "Hors ligne depuis 3 jours"};
  // The -2 shows that minutes_offline is signed and is written as it stands, without being raised
  // to zero.
  paired.sync = SyncInfo{SyncStatus::Offline, 3, 1, -2, "2024-05-01T08:00:00.000+00:00", "Le serveur BALVO ne répond pas."};
  paired.last_sale = cash_sale();
  auto text = json::to_text(paired);
  EXPECT_NE(text.find(R"("device":{"code":"ABC","register":"Caisse 1"},"company":{"name":"Maquis","address":"","phone":"",)"
                      R"("timezone":"Africa/Abidjan","currency":"XOF"},"user":{"membership_id":7,"first_name":"Awa",)"
                      R"("role":"gérant","can_correct":true,"id_changed":false},"idle_lock_min":18446744073709551615,)"
                      R"("session":{"uuid")"),
            std::string::npos) << text;
  EXPECT_NE(text.find(R"("selling":{"allowed":true,"level":"manager","message":"Hors ligne depuis 3 jours"},)"
                      R"("sync":{"status":"offline","pending":3,"quarantined":1,"minutes_offline":-2,)"
                      R"("last_sync_at":"2024-05-01T08:00:00.000+00:00","problem":"Le serveur BALVO ne répond pas."},)"
                      R"("printer_ready":false,"auto_print":true,"last_sale":{"uuid")"),
            std::string::npos) << text;
  // The views read back through the same tables (the page is their reader).
  auto back = json::parse<StateView>(text);
  ASSERT_TRUE(back) << back.error().full();
  // Comparing the whole value also reaches what the fragments skip, such as the lines of the last
  // sale.
  EXPECT_EQ(*back, paired);
}

TEST(ViewRecords, LevelsAndStatusesAreTexts) {
  const std::pair<SellingLevel, const char*> levels[] = {
      {SellingLevel::Ok, "ok"}, {SellingLevel::Warn, "warn"}, {SellingLevel::Manager, "manager"},
      {SellingLevel::Blocked, "blocked"}};
  for (auto [level, text] : levels) {
    EXPECT_EQ(json::to_text(level), "\"" + std::string(text) + "\"");
    EXPECT_EQ(json::to_value(level), json::Value(text));
    EXPECT_EQ(json::parse<SellingLevel>("\"" + std::string(text) + "\""), level);
  }
  // The levels compare by severity, so the order of the enumerators matters, not just their names.
  EXPECT_LT(SellingLevel::Warn, SellingLevel::Blocked);
  const std::pair<SyncStatus, const char*> statuses[] = {
      {SyncStatus::Online, "online"}, {SyncStatus::Pending, "pending"}, {SyncStatus::Offline, "offline"},
      {SyncStatus::Stopped, "stopped"}};
  for (auto [status, text] : statuses) {
    EXPECT_EQ(json::enum_text(status), text);
    EXPECT_EQ(json::from_value<SyncStatus>(json::Value(text)), status);
  }
  // Matching is case-sensitive. The column is one past the eight-character token, quotes included.
  EXPECT_EQ(json::parse<SyncStatus>(R"("Online")").error().full(),
            "invalid value: string \"Online\", expected one of `online`, `pending`, `offline`, `stopped` at line 1 column 9");
  EXPECT_EQ(json::parse<SyncStatus>("1").error().message, "invalid type: integer `1`, expected a string");
  // An empty text is refused like other unknown ones; it does not fall back to ok.
  EXPECT_EQ(json::from_value<SellingLevel>(json::Value("")).error().message,
            "invalid value: string \"\", expected one of `ok`, `warn`, `manager`, `blocked`");
}

TEST(ViewRecords, CatalogItems) {
  // Missing photo and stock are null, while empty formulas and option groups stay arrays.
  CatalogItem plain{3, "Eau", false, "bouteille", Money(300), "Autres", std::nullopt, std::nullopt, "ok", {}, {}};
  std::string out;
  write_catalog_item(out, plain);
  EXPECT_EQ(out, R"({"id":3,"name":"Eau","dish":false,"unit":"bouteille","price":"300","category":"Autres",)"
                 R"("photo":null,"stock":null,"stock_state":"ok","formulas":[],"option_groups":[]})");
  // Stock may go below zero and keeps its sign and hundredths: -150 is "-1.5". stock_state is a
  // field of its own, set here by hand and not derived from the stock.
  CatalogItem garba{30, "Garba", true, "portion", Money(1500), "Plats", "/data/photos/ab12", Quantity(-150), "out",
                    {Formula{3, "Lot de 3", 3, Money(4000)}},
                    {CatalogOptionGroup{1, "Accompagnement", 1, 1,
                                        {CatalogOption{11, "Riz", Money(0), true}, CatalogOption{12, "Attiéké", Money(250), false}}}}};
  EXPECT_EQ(json::to_text(garba),
            R"({"id":30,"name":"Garba","dish":true,"unit":"portion","price":"1500","category":"Plats",)"
            R"("photo":"/data/photos/ab12","stock":"-1.5","stock_state":"out",)"
            R"("formulas":[{"id":3,"name":"Lot de 3","units":3,"price":"4000"}],)"
            R"("option_groups":[{"id":1,"name":"Accompagnement","min":1,"max":1,"options":[)"
            R"({"id":11,"name":"Riz","extra_price":"0","out":true},{"id":12,"name":"Attiéké","extra_price":"250","out":false}]}]})");
  out.clear();
  // The flags are filled by position: can_correct, has_pin, then locked. Only the last is false,
  // so a swap with it shows in the text.
  write_staff_view(out, StaffView{7, "Awa", "gérant", true, true, false});
  EXPECT_EQ(out, R"({"membership_id":7,"first_name":"Awa","role":"gérant","can_correct":true,"has_pin":true,"locked":false})");
}

}  // namespace
}  // namespace caisse
