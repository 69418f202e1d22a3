/*
 * Lays out the sale ticket, the cash session report and the printer test pages. Each layout starts
 * a TicketBuilder from the printer settings, adds lines from top to bottom and returns the
 * finished bytes without sending them. Only the test command sends its own pages. Labels sit on
 * the left and amounts on the right through write_columns, with rules between the sections.
 */
#include "print/tickets.h"

#include <limits>

#include "db/lines.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "db/views.h"
#include "print/escpos.h"
#include "selling/labels.h"

namespace caisse {

namespace {

// The quantity printed before a line's label: the number of formulas for a
// formula line, else the articles.
std::int64_t shown_quantity(const Line& line) {
  // The result is on the hundredths scale of the article quantity, so 3 formulas give 300. A count
  // too large to scale gives the largest value instead of wrapping to a wrong one.
  if (line.formula_count < 1) return line.quantity.v;
  std::int64_t hundredths = 0;
  if (__builtin_mul_overflow(line.formula_count, std::int64_t{100}, &hundredths))
    return std::numeric_limits<std::int64_t>::max();
  return hundredths;
}

}  // namespace

std::string sale_job_name(const Sale& sale) { return fill("BALVO {}", {sale.number}); }

std::string sale_ticket(const Sale& sale, const Printer& printer, const Company& company) {
  auto t = TicketBuilder::start_ticket(printer.width, printer.codepage);
  // The drawer opens only on the first print of a cash sale that carries no correction. The pulse
  // comes before the header, so it reaches the printer ahead of any text.
  if (printer.drawer && sale.prints == 0 && sale.payment_method == "cash" && sale.correction.empty())
    t.write_drawer_pulse();
  t.write_ticket_header(company.name, company.address, company.phone);
  if (sale.prints != 0) t.write_title("DUPLICATA");
  if (sale.cancelled) t.write_title("VENTE ANNULÉE");
  // An unreadable date gives an empty right column and the ticket still prints.
  t.write_columns(fill("Ticket {}", {sale.number}), format_ticket_date(sale.occurred_at));
  t.write_wrapped(fill("Caissier : {}", {sale.cashier}));
  t.write_rule();
  for (const auto& line : sale.lines)
    t.write_columns(fill("{} x {}", {format_quantity(shown_quantity(line)), line_label(line)}),
                    format_amount(line.subtotal));
  t.write_rule();
  t.set_bold(true);
  t.write_columns("TOTAL FCFA", format_amount(sale.total));
  t.set_bold(false);
  t.write_columns("Payé en", payment_label(sale.payment_method));
  if (sale.cash_received) {
    t.write_columns("Reçu", format_amount(*sale.cash_received));
    // 5000 received for a total of 3500 gives 1500 back. When checked_sub yields no value, 0 is
    // printed.
    auto change = checked_sub(sale.cash_received->v, sale.total.v);
    t.write_columns("Rendu", format_amount(Money(change.value_or(0))));
  }
  if (!sale.correction.empty()) {
    t.write_rule();
    t.write_wrapped(sale.correction);
  }
  t.write_rule();
  t.write_centred("Merci de votre visite !");
  return std::move(t).finish_ticket();
}

// Serves open and closed sessions alike: closed_at alone decides between "TICKET Z" and "POINT DE
// CAISSE".
std::string z_ticket(const ZReport& report, const Printer& printer, const Company& company, const Device& device) {
  const auto& session = report.session;
  const auto& totals = report.totals;
  auto t = TicketBuilder::start_ticket(printer.width, printer.codepage);
  t.write_ticket_header(company.name, company.address, company.phone);
  bool closed = session.closed_at.has_value();
  t.write_title(closed ? "TICKET Z" : "POINT DE CAISSE");
  // Only a closed session can be marked provisional; an open one is already titled as an interim
  // statement.
  if (closed && !report.final) {
    t.write_title("PROVISOIRE");
    t.write_centred("Des ventes ne sont peut-être pas encore arrivées sur BALVO.");
  }
  t.write_columns("Caisse", fill("{} ({})", {device.register_, device.code}));
  t.write_columns("Ouverte", format_ticket_date(session.opened_at));
  t.write_columns("par", session.opened_by);
  // Both values are dereferenced below, so a closing time without a name leaves out the whole pair
  // of lines.
  if (session.closed_at && session.closed_by) {
    t.write_columns("Clôturée", format_ticket_date(*session.closed_at));
    t.write_columns("par", *session.closed_by);
  }
  t.write_rule();
  for (const auto& m : totals.methods)
    t.write_columns(fill("{} ({})", {m.label, std::to_string(m.count)}), format_amount(m.total));
  t.set_bold(true);
  // French uses the plural from two upwards, so 0 and 1 both print "vente".
  t.write_columns(fill("TOTAL FCFA ({} vente{})", {std::to_string(totals.count), totals.count >= 2 ? "s" : ""}),
                  format_amount(totals.total));
  t.set_bold(false);
  if (totals.cancelled_count != 0)
    t.write_columns(fill("Ventes annulées ({})", {std::to_string(totals.cancelled_count)}),
                    format_amount(totals.cancelled_total));
  t.write_rule();
  t.write_columns("Fond de caisse", format_amount(totals.opening_float));
  t.write_columns("Espèces attendues", format_amount(totals.expected_cash));
  // Without a counted amount there is nothing to compare, so both the count and the difference are
  // left out.
  if (session.counted && report.difference) {
    t.write_columns("Espèces comptées", format_amount(*session.counted));
    t.set_bold(true);
    t.write_columns("Écart", format_amount(*report.difference));
    t.set_bold(false);
  }
  return std::move(t).finish_ticket();
}

// The configured table comes first and is skipped in the fixed list, so no page prints twice.
std::vector<std::uint8_t> test_page_tables(std::uint8_t codepage) {
  std::vector<std::uint8_t> pages{codepage};
  for (auto n : TEST_CODE_PAGES)
    if (n != codepage) pages.push_back(n);
  return pages;
}

// The table argument replaces the printer's configured code page, while the width still comes from
// the settings. The accented text is encoded to the same bytes on every page, so it reads
// correctly only where the selected table matches them. The number in the heading tells the user
// which code page to configure.
std::string test_page(const Printer& printer, std::uint8_t table) {
  auto t = TicketBuilder::start_ticket(printer.width, table);
  t.write_centred(fill("BALVO Caisse - essai page {}", {std::to_string(table)}));
  t.write_wrapped("é è ê à ç ù ô É À Ç : lisibles ?");
  t.write_rule();
  t.write_columns("2 x Régab 65cl", "2 000");
  return std::move(t).finish_ticket();
}

// Each table is a separate job with its own reset and cut. The first failure ends the run, and
// pages already sent are not recalled.
Status print_test(const Printer& printer, const PrintTransports& transports) {
  for (auto table : test_page_tables(printer.codepage))
    TRY_VOID(send_print_job(printer, TEST_JOB_NAME, test_page(printer, table), transports));
  return {};
}

}  // namespace caisse
