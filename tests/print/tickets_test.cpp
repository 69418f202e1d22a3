/*
 * Builds the expected printer byte streams by hand and compares them with what sale_ticket,
 * z_ticket and test_page produce. Small helpers assemble control sequences and padded lines, while
 * cash_sale and closed_report supply complete records that the tests then vary. The ticket
 * functions return bytes without sending them; the last tests go one step further and let
 * print_test send its pages through a fake spooler, then through a capturing network printer.
 * Expected texts count one byte per accented letter, which is what makes the padding sums come
 * out.
 */
#include "print/tickets.h"

#include <gtest/gtest.h>

#include <string>

#include "db/lines.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "db/views.h"
#include "selling/labels.h"
#include "support/hex.h"
#include "support/tcp_printer.h"

namespace caisse {
namespace {

using test::hex;

// Hand-written pieces of the expected streams (code page 858 bytes).
const std::string START = std::string("\x1B\x40\x1B\x74\x13", 5);
// The length is given because the sequence holds a zero byte: built from the bare literal, the
// string would stop after two bytes.
const std::string PULSE = std::string("\x1B\x70\x00\x19\xFA", 5);
const std::string CENTRE = std::string("\x1B\x61\x01", 3), LEFT = std::string("\x1B\x61\x00", 3);
const std::string BIG = std::string("\x1D\x21\x11", 3), NORMAL = std::string("\x1D\x21\x00", 3);
const std::string BOLD = std::string("\x1B\x45\x01", 3), PLAIN = std::string("\x1B\x45\x00", 3);
const std::string FINISH = std::string("\n\n\n\x1D\x56\x42\x00", 7);
const std::string RULE48 = std::string(48, '-') + "\n";

std::string title(const std::string& text) { return CENTRE + BIG + text + "\n" + NORMAL + LEFT; }
std::string centred(const std::string& text) { return CENTRE + text + "\n" + LEFT; }
// The gap is worked out by hand instead of from the printer width, so a padding mistake in the
// tested code shows. On 48 columns left, gap and right add up to 48: `TOTAL FCFA` is 10, the gap
// 33 and `9 500` 5.
std::string spaced(const std::string& left, std::size_t gap, const std::string& right) {
  return left + std::string(gap, ' ') + right + "\n";
}

Company shop() { return Company{"Chez Awa", "Rue 12, Cocody", "+225 01 02 03", "Africa/Abidjan", "XOF"}; }
Printer printer_with_drawer() {
  Printer p{"network", "127.0.0.1:9100"};
  p.drawer = true;
  return p;
}

Line article(std::string name, std::int64_t hundredths, std::int64_t subtotal) {
  Line l;
  l.product_id = 1;
  l.product_name = std::move(name);
  l.quantity = Quantity(hundredths);
  l.subtotal = Money(subtotal);
  return l;
}

// A cash sale: an article, a dish with two options and two formulas.
Sale cash_sale() {
  Sale s;
  s.uuid = "0b7f2a52-4a7e-4c1e-9a57-2f1c0c6f0a11";
  s.number = "ABC-000012";
  s.cashier = "Awa";
  // The ticket shows the wall-clock time as written here, 14:07; converted to the shop's zone,
  // which is at UTC, it would read 13:07.
  s.occurred_at = "2024-03-05T14:07:31.250+01:00";
  s.payment_method = "cash";
  // The total matches the lines, 5000 + 1500 + 3000 = 9500, and leaves 500 of change out of 10000.
  s.total = Money(9500);
  s.cash_received = Money(10000);
  s.lines.push_back(article("Thiéboudienne", 200, 5000));
  Line dish = article("Crème brûlée", 100, 1500);
  // The 500 supplement is not printed apart: the ticket shows just the option names and the line's
  // subtotal.
  dish.options = {LineOption{1, "Parfum", "Caramel", Money(0)}, LineOption{2, "Parfum", "Vanille", Money(500)}};
  s.lines.push_back(dish);
  Line menu = article("Menu midi", 600, 3000);
  menu.formula_id = 7;
  menu.formula_name = "Menu midi complet";
  // With a formula count set, the ticket shows 2 formulas instead of the 6 units that a quantity
  // of 600 hundredths stands for.
  menu.formula_count = 2;
  s.lines.push_back(menu);
  return s;
}

// Everything of the cash sale's ticket after the header and titles.
std::string cash_sale_body() {
  // Some literals are split after an escape because a hex escape swallows every hex digit that
  // follows: \x82 joined to the `b` of `boudienne` would be read as one oversized value.
  return spaced("Ticket ABC-000012", 15, "05/03/2024 14:07") + "Caissier : Awa\n" + RULE48 +
         spaced("2 x Thi\x82" "boudienne", 26, "5 000") +
         spaced("1 x Cr\x8Ame br\x96l\x82" "e (Caramel, Vanille)", 8, "1 500") +
         spaced("2 x Menu midi (Menu midi complet)", 10, "3 000") + RULE48 + BOLD +
         spaced("TOTAL FCFA", 33, "9 500") + PLAIN + spaced("Pay\x82 en", 34, "Esp\x8A" "ces") +
         spaced("Re\x87u", 38, "10 000") + spaced("Rendu", 40, "500");
}

const std::string HEADER = title("Chez Awa") + centred("Rue 12, Cocody") + centred("+225 01 02 03") + RULE48;
const std::string THANKS = RULE48 + centred("Merci de votre visite !") + FINISH;

TEST(SaleTicket, FirstPrintOfACashSaleOpensTheDrawerFirst) {
  auto bytes = sale_ticket(cash_sale(), printer_with_drawer(), shop());
  EXPECT_EQ(hex(bytes), hex(START + PULSE + HEADER + cash_sale_body() + THANKS));
  EXPECT_EQ(sale_job_name(cash_sale()), "BALVO ABC-000012");
}

TEST(SaleTicket, DuplicateHasItsTitleAndNoPulse) {
  auto sale = cash_sale();
  sale.prints = 1;
  auto bytes = sale_ticket(sale, printer_with_drawer(), shop());
  EXPECT_EQ(hex(bytes), hex(START + HEADER + title("DUPLICATA") + cash_sale_body() + THANKS));
}

// The cancelled title comes between header and body, and the correction text gets its own rule and
// line below the payment. On a reprint DUPLICATA comes first.
TEST(SaleTicket, CancelledSaleShowsItsCorrectionAndNeverOpensTheDrawer) {
  auto sale = cash_sale();
  sale.cancelled = true;
  sale.correction = "Annulée : erreur de caisse";
  auto bytes = sale_ticket(sale, printer_with_drawer(), shop());
  EXPECT_EQ(hex(bytes), hex(START + HEADER + title("VENTE ANNUL\x90" "E") + cash_sale_body() + RULE48 +
                            "Annul\x82" "e : erreur de caisse\n" + THANKS));
  sale.prints = 2;  // printed again: both titles
  auto again = sale_ticket(sale, printer_with_drawer(), shop());
  EXPECT_NE(again.find(title("DUPLICATA") + title("VENTE ANNUL\x90" "E")), std::string::npos);
}

// A pulse needs all four at once: method exactly `cash`, drawer on, no earlier print and an empty
// correction. Apart from the first row, each case breaks one of them.
TEST(SaleTicket, PulseOnlyForTheFirstTicketOfAnUncorrectedCashSaleWithTheDrawerOn) {
  struct Case {
    std::string method;
    bool drawer;
    std::int64_t prints;
    std::string correction;
    bool pulse;
  } cases[] = {
      {"cash", true, 0, "", true},       {"card", true, 0, "", false},  {"cash", false, 0, "", false},
      {"cash", true, 1, "", false},      {"Cash", true, 0, "", false},  {"cash", true, 0, "Modifiée", false},
      {"mobile_money", true, 0, "", false},
  };
  for (const auto& c : cases) {
    auto sale = cash_sale();
    sale.payment_method = c.method;
    sale.prints = c.prints;
    sale.correction = c.correction;
    Printer p = printer_with_drawer();
    p.drawer = c.drawer;
    auto bytes = sale_ticket(sale, p, shop());
    // The setup takes bytes 0 to 4, so a pulse sits at 5 to 9; the search from 10 makes sure none
    // appears later.
    EXPECT_EQ(bytes.substr(5, 5) == PULSE, c.pulse) << c.method << " " << c.drawer << " " << c.prints;
    EXPECT_EQ(bytes.find(PULSE, 10), std::string::npos);
  }
}

// A method the ticket does not know, such as `cheque`, is labelled `Autre` instead of failing.
// Without a received amount, neither the received line nor the change line is printed.
TEST(SaleTicket, PaymentLinesFollowTheMethodAndTheCashReceived) {
  struct Case {
    std::string method;
    std::optional<Money> received;
    std::string label;
  } cases[] = {{"card", std::nullopt, "Carte bancaire"},
               {"mobile_money", std::nullopt, "Mobile Money"},
               {"other", std::nullopt, "Autre"},
               {"cheque", std::nullopt, "Autre"},
               {"cash", Money(9500), "Esp\x8A" "ces"}};
  for (const auto& c : cases) {
    auto sale = cash_sale();
    sale.payment_method = c.method;
    sale.cash_received = c.received;
    auto bytes = sale_ticket(sale, Printer{}, shop());
    EXPECT_NE(bytes.find(spaced("Pay\x82 en", 48 - 7 - c.label.size(), c.label)), std::string::npos) << c.method;
    EXPECT_EQ(bytes.find("Re\x87u") != std::string::npos, c.received.has_value()) << c.method;
    EXPECT_EQ(bytes.find("Rendu") != std::string::npos, c.received.has_value()) << c.method;
  }
  // A change that does not fit in 64 bits prints 0.
  auto sale = cash_sale();
  // 1 minus the smallest 64-bit value is 2^63 + 1, above the largest value, 2^63 - 1.
  sale.total = Money(std::numeric_limits<std::int64_t>::min());
  sale.cash_received = Money(1);
  EXPECT_NE(sale_ticket(sale, Printer{}, shop()).find(spaced("Rendu", 42, "0")), std::string::npos);
}

// A formula count above zero replaces the quantity, so 900 hundredths with a count of 2 shows 2.
// In the last row count times 100 is about 1.8e19, over the 64-bit limit, and the result stays at
// the maximum, 9223372036854775807 hundredths. Trailing zeros are dropped: 150 shows 1.5.
TEST(SaleTicket, ShownQuantities) {
  struct Case {
    std::int64_t quantity, formula_count;
    std::string shown;
  } cases[] = {{150, 0, "1.5 x "},
               {25, 0, "0.25 x "},
               {900, 2, "2 x "},
               {100, 1, "1 x "},
               {100, std::numeric_limits<std::int64_t>::max() / 50, "92233720368547758.07 x "}};
  for (const auto& c : cases) {
    auto sale = cash_sale();
    sale.lines = {article("Bissap", c.quantity, 500)};
    sale.lines[0].formula_count = c.formula_count;
    auto bytes = sale_ticket(sale, Printer{"none", "", 64}, shop());
    EXPECT_NE(bytes.find("\n" + c.shown + "Bissap"), std::string::npos) << c.shown;
  }
}

// The parentheses depend on the joined text, not on the number of options: one empty name joins to
// nothing, two join to a comma and a space, which is not empty. A formula name takes the place of
// the options.
TEST(LineLabel, FormulaOrOptionsInParentheses) {
  Line l = article("Poulet", 100, 0);
  EXPECT_EQ(line_label(l), "Poulet");
  l.options = {LineOption{1, "g", "", Money(0)}};
  EXPECT_EQ(line_label(l), "Poulet");
  l.options.push_back(LineOption{2, "g", "", Money(0)});
  EXPECT_EQ(line_label(l), "Poulet (, )");
  l.options = {LineOption{1, "g", "Frites", Money(0)}, LineOption{2, "g", "Piment", Money(0)}};
  EXPECT_EQ(line_label(l), "Poulet (Frites, Piment)");
  l.formula_name = "Menu";
  EXPECT_EQ(line_label(l), "Poulet (Menu)");
}

// The figures agree with each other: 15000 cash plus 10000 card is the total of 25000; the float
// of 10000 plus 15000 cash is the expected cash, also 25000; 24000 counted gives -1000. The
// cancelled 2000 stays outside the total. Keep these sums in step when changing one, as the
// difference is set here and not computed.
ZReport closed_report() {
  ZReport z;
  z.session = RegisterSession{};
  z.session.uuid = "5c9d0b8e-0000-4000-8000-000000000001";
  z.session.opened_at = "2024-03-05T08:00:00+00:00";
  z.session.opened_by = "Awa";
  z.session.closed_at = "2024-03-05T20:30:00+00:00";
  z.session.closed_by = "Moussa";
  z.session.counted = Money(24000);
  z.totals.methods = {MethodTotal{"cash", "Espèces", 3, Money(15000)},
                      MethodTotal{"card", "Carte bancaire", 1, Money(10000)}};
  z.totals.count = 4;
  z.totals.total = Money(25000);
  z.totals.cancelled_count = 1;
  z.totals.cancelled_total = Money(2000);
  z.totals.opening_float = Money(10000);
  z.totals.expected_cash = Money(25000);
  z.difference = Money(-1000);
  z.final = false;
  return z;
}

// A Z ticket sends no pulse although this printer has its drawer on.
TEST(ZTicket, ClosedSessionNotYetFinal) {
  Device device{"ABC", "Caisse 1"};
  auto bytes = z_ticket(closed_report(), printer_with_drawer(), shop(), device);
  std::string want = START + HEADER + title("TICKET Z") + title("PROVISOIRE") + CENTRE +
                     "Des ventes ne sont peut-\x88tre pas encore arriv\x82" "es\nsur BALVO.\n" + LEFT +
                     spaced("Caisse", 48 - 6 - 14, "Caisse 1 (ABC)") + spaced("Ouverte", 25, "05/03/2024 08:00") +
                     spaced("par", 42, "Awa") + spaced("Cl\x93tur\x82" "e", 24, "05/03/2024 20:30") +
                     spaced("par", 39, "Moussa") + RULE48 + spaced("Esp\x8A" "ces (3)", 31, "15 000") +
                     spaced("Carte bancaire (1)", 24, "10 000") + BOLD + spaced("TOTAL FCFA (4 ventes)", 21, "25 000") +
                     PLAIN + spaced("Ventes annul\x82" "es (1)", 24, "2 000") + RULE48 +
                     spaced("Fond de caisse", 28, "10 000") + spaced("Esp\x8A" "ces attendues", 25, "25 000") +
                     spaced("Esp\x8A" "ces compt\x82" "es", 26, "24 000") + BOLD + spaced("\x90" "cart", 37, "-1 000") +
                     PLAIN + FINISH;
  EXPECT_EQ(hex(bytes), hex(want));
}

TEST(ZTicket, TitlesAndOptionalLinesFollowTheSession) {
  // Open session: running report, no closing, no counted cash.
  auto open = closed_report();
  // Without a closing time the report is titled POINT DE CAISSE, and the final flag, still false,
  // no longer brings up PROVISOIRE.
  open.session.closed_at.reset();
  open.session.closed_by.reset();
  open.session.counted.reset();
  open.difference.reset();
  auto running = z_ticket(open, Printer{}, shop(), Device{});
  EXPECT_NE(running.find(title("POINT DE CAISSE")), std::string::npos);
  EXPECT_EQ(running.find("TICKET Z"), std::string::npos);
  EXPECT_EQ(running.find("PROVISOIRE"), std::string::npos);
  EXPECT_EQ(running.find("Cl\x93tur\x82" "e"), std::string::npos);
  EXPECT_EQ(running.find("compt\x82" "es"), std::string::npos);
  EXPECT_NE(running.find(spaced("Caisse", 39, " ()")), std::string::npos);  // no device data

  auto final_z = closed_report();
  final_z.final = true;
  auto final_bytes = z_ticket(final_z, Printer{}, shop(), Device{});
  EXPECT_NE(final_bytes.find(title("TICKET Z")), std::string::npos);
  EXPECT_EQ(final_bytes.find("PROVISOIRE"), std::string::npos);

  // Closed without its closer's name: no closing lines.
  auto no_closer = closed_report();
  // The closing time is still set, so this shows that both it and the name are needed for the
  // closing lines.
  no_closer.session.closed_by.reset();
  EXPECT_EQ(z_ticket(no_closer, Printer{}, shop(), Device{}).find("Cl\x93tur\x82" "e"), std::string::npos);

  // The singular covers 0 and 1, the plural starts at 2, and the cancelled line depends on its
  // count: a count of 0 hides it even though the amount is still 2000.
  struct Count {
    std::uint64_t sales, cancelled;
    std::string total_line;
    bool cancelled_line;
  } counts[] = {{0, 0, "TOTAL FCFA (0 vente)", false},
                {1, 0, "TOTAL FCFA (1 vente)", false},
                {2, 3, "TOTAL FCFA (2 ventes)", true}};
  for (const auto& c : counts) {
    auto z = closed_report();
    z.totals.count = c.sales;
    z.totals.cancelled_count = c.cancelled;
    auto bytes = z_ticket(z, Printer{}, shop(), Device{});
    EXPECT_NE(bytes.find(BOLD + c.total_line + " "), std::string::npos) << c.total_line;
    EXPECT_EQ(bytes.find("Ventes annul") != std::string::npos, c.cancelled_line) << c.total_line;
  }
}

// The configured table comes first, then 19, 2 and 16 without repeating it. A table outside those
// three, such as 0, therefore makes four pages.
TEST(TestTicket, OnePagePerTableAndOnlyTheTableByteDiffers) {
  using Pages = std::vector<std::uint8_t>;
  EXPECT_EQ(test_page_tables(19), (Pages{19, 2, 16}));
  EXPECT_EQ(test_page_tables(2), (Pages{2, 19, 16}));
  EXPECT_EQ(test_page_tables(16), (Pages{16, 19, 2}));
  EXPECT_EQ(test_page_tables(0), (Pages{0, 19, 2, 16}));

  Printer p{"network", "x", 32};
  auto page = test_page(p, 19);
  EXPECT_EQ(hex(page), hex(START + centred("BALVO Caisse - essai page 19") +
                           "\x82 \x8A \x88 \x85 \x87 \x97 \x93 \x90 \xB7 \x80 : lisibles ?\n" +
                           std::string(32, '-') + "\n" + spaced("2 x R\x82gab 65cl", 32 - 14 - 5, "2 000") + FINISH));
  auto other = test_page(p, 2);
  ASSERT_EQ(other.size(), page.size() - 1);  // "page 2" is one digit shorter
  EXPECT_EQ(other[4], '\x02');
}

// Spooler jobs as the test page sends them: table byte and job name.
struct JobLog {
  std::vector<std::pair<std::uint8_t, std::string>> jobs;
  // The index is compared with the number of jobs logged so far, so the failing job itself is not
  // logged. SIZE_MAX is not reached, which means no failure by default.
  std::size_t fail_at = SIZE_MAX;  // index of the job that fails
  PrintTransports transports() {
    auto spool = [this](std::string_view, std::string_view doc, std::string_view bytes)
        -> std::expected<void, std::string> {
      if (jobs.size() == fail_at) return std::unexpected("Printer not found");
      jobs.emplace_back(static_cast<std::uint8_t>(bytes.at(4)), std::string(doc));
      return {};
    };
    return {[](std::string_view, std::string_view) -> std::expected<void, std::string> {
              return std::unexpected("unexpected network job");
            },
            spool};
  }
};

TEST(PrintTest, SendsOneJobPerTableAndStopsAtTheFirstFailure) {
  struct Case {
    std::uint8_t codepage;
    std::vector<std::uint8_t> tables;
  } cases[] = {{19, {19, 2, 16}}, {0, {0, 19, 2, 16}}, {2, {2, 19, 16}}};
  for (const auto& c : cases) {
    JobLog log;
    Printer p{"windows", "Caisse"};
    p.codepage = c.codepage;
    ASSERT_TRUE(print_test(p, log.transports()));
    ASSERT_EQ(log.jobs.size(), c.tables.size());
    for (std::size_t k = 0; k < c.tables.size(); ++k) {
      EXPECT_EQ(log.jobs[k].first, c.tables[k]);
      EXPECT_EQ(log.jobs[k].second, "BALVO essai");
    }
  }
  JobLog failing;
  failing.fail_at = 1;
  auto r = print_test(Printer{"windows", "Caisse"}, failing.transports());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::printer_failed);
  EXPECT_EQ(r.error().detail, "Printer not found");
  EXPECT_EQ(failing.jobs.size(), 1u);  // the remaining pages were not printed

  JobLog none;
  auto unset = print_test(Printer{"none", "Caisse"}, none.transports());
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, msg::printer_none);
  EXPECT_TRUE(none.jobs.empty());
}

// print_test runs here with its default transports, against the capturing printer. Finding three
// separate captures, equal to the pages for 19, 2 and 16, shows that pages are neither merged nor
// reordered.
TEST(PrintTest, EachPageIsItsOwnConnection) {
  test::CapturingPrinter printer;
  Printer p{"network", printer.target()};
  ASSERT_TRUE(print_test(p));
  auto pages = printer.wait_for(3);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], test_page(p, 19));
  EXPECT_EQ(pages[1], test_page(p, 2));
  EXPECT_EQ(pages[2], test_page(p, 16));
}

}  // namespace
}  // namespace caisse
