// The print commands over a real store: what reaches the printer, when a
// sale's print count moves, the errors in their order, and the database
// left free while a ticket is on its way.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/meta.h"
#include "db/sales.h"
#include "db/snapshot.h"
#include "print/tickets.h"
#include "selling/register.h"
#include "selling/till_fixture.h"
#include "support/tcp_printer.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;
using selling_test::member;

const std::string START("\x1B\x40\x1B\x74\x13", 5);
const std::string PULSE("\x1B\x70\x00\x19\xFA", 5);
const std::string SALE_UUID = "0b7f2a52-4a7e-4c1e-9a57-2f1c0c6f0a11";
const std::string SESSION_UUID = "5c9d0b8e-0000-4000-8000-000000000001";

Printer network(const std::string& target, bool drawer = true) {
  Printer p{"network", target};
  p.drawer = drawer;
  return p;
}

// A transport that only records what it was given.
struct JobLog {
  std::vector<std::pair<std::string, std::string>> jobs;  // job name, bytes
  PrintTransports transports() {
    return {[](std::string_view, std::string_view) -> std::expected<void, std::string> {
              return std::unexpected("unexpected network job");
            },
            [this](std::string_view, std::string_view job, std::string_view bytes) -> std::expected<void, std::string> {
              jobs.emplace_back(job, bytes);
              return {};
            }};
  }
};

// A till with an open register session, a recorded sale in it once
// record() is called, and the catalogue once catalogue() is called.
struct PrintTill : selling_test::Till {
  Company company{"Chez Awa", "Rue 12", "", "", ""};
  Device device{"ABC", "Caisse 1"};

  PrintTill() {
    auto db = state->db.lock();
    EXPECT_TRUE(insert_session(*db, RegisterSession{SESSION_UUID, "2024-03-05T08:00:00.000+00:00", "Awa", Money(5000),
                                                    std::nullopt, std::nullopt, std::nullopt}));
  }

  void catalogue() {
    Snapshot s;
    s.company = company;
    s.device = device;
    s.staff = {member(7, "Awa", false, std::nullopt)};
    store(s);
  }

  Sale sale(std::string uuid = SALE_UUID, std::string number = "ABC-000001", std::string method = "cash",
            std::int64_t total = 1500) {
    Sale s;
    s.uuid = std::move(uuid);
    s.number = std::move(number);
    s.session = SESSION_UUID;
    s.cashier = "Awa";
    s.occurred_at = "2024-03-05T14:07:31.000+00:00";
    s.payment_method = std::move(method);
    s.total = Money(total);
    if (s.payment_method == "cash") s.cash_received = Money(total + 500);
    Line l;
    l.product_id = 1;
    l.product_name = "Bissap";
    l.quantity = Quantity(300);
    l.unit_price = Money(total / 3);
    l.subtotal = Money(total);
    s.lines = {l};
    return s;
  }

  void record(const Sale& s) {
    auto db = state->db.lock();
    auto inserted = insert_sale(*db, s);
    ASSERT_TRUE(inserted) << inserted.error().detail;
  }

  void choose(const Printer& p) { ASSERT_TRUE(set_printer(*state, p)); }

  std::int64_t prints(const std::string& uuid = SALE_UUID) {
    auto stored = selling_test::stored_sale(*state, uuid);
    return stored ? stored->prints : -1;
  }
};

TEST(PrinterCommands, SettingsDefaultThenStoredWithTheirDefaults) {
  PrintTill till;
  auto shown = show_printer(till.s());
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, Printer{});
  EXPECT_EQ(till.notifications(), 0);

  ASSERT_TRUE(set_printer(till.s(), Printer{"windows", "Caisse"}));
  EXPECT_EQ(till.notifications(), 1);
  {
    auto db = till.state->db.lock();
    auto text = meta_get(*db, meta_key::printer);
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text,
              R"({"kind":"windows","target":"Caisse","width":48,"codepage":19,"drawer":false,"auto_print":true})");
  }
  EXPECT_EQ(*show_printer(till.s()), (Printer{"windows", "Caisse"}));

  {
    auto db = till.state->db.lock();
    ASSERT_TRUE(meta_set(*db, meta_key::printer, R"({"kind":"none","kind":"network"})"));
  }
  auto broken = show_printer(till.s());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, code::storage);
  EXPECT_NE(broken.error().detail.find("duplicate field `kind`"), std::string::npos);
}

TEST(PrintSale, TheReceiptReachesTheListenerAndOnlyThenCounts) {
  PrintTill till;
  till.catalogue();
  auto sale = till.sale();
  till.record(sale);
  test::CapturingPrinter printer;
  auto settings = network(printer.target());
  till.choose(settings);

  ASSERT_TRUE(print_sale(till.s(), SALE_UUID));
  EXPECT_EQ(till.prints(), 1);
  auto first = printer.wait_for(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], sale_ticket(sale, settings, till.company));  // the receipt of the stored sale
  EXPECT_EQ(first[0].substr(0, 10), START + PULSE);
  EXPECT_EQ(first[0].find("DUPLICATA"), std::string::npos);

  ASSERT_TRUE(print_sale(till.s(), SALE_UUID));
  EXPECT_EQ(till.prints(), 2);
  auto second = printer.wait_for(2).at(1);
  sale.prints = 1;
  EXPECT_EQ(second, sale_ticket(sale, settings, till.company));
  EXPECT_EQ(second.find(PULSE), std::string::npos);
  EXPECT_NE(second.find("DUPLICATA"), std::string::npos);
}

TEST(PrintSale, JobNameAndDrawerFollowTheSale) {
  PrintTill till;
  till.catalogue();
  till.record(till.sale(SALE_UUID, "ABC-000001", "card"));
  Printer spooled{"windows", "Caisse"};
  spooled.drawer = true;
  till.choose(spooled);
  JobLog log;
  ASSERT_TRUE(print_sale(till.s(), SALE_UUID, log.transports()));
  ASSERT_EQ(log.jobs.size(), 1u);
  EXPECT_EQ(log.jobs[0].first, "BALVO ABC-000001");
  EXPECT_EQ(log.jobs[0].second.find(PULSE), std::string::npos);  // a card sale opens no drawer
  EXPECT_EQ(till.prints(), 1);
}

TEST(PrintSale, FailedPrintLeavesTheCountSoTheNextIsStillFirst) {
  PrintTill till;
  till.catalogue();
  till.record(till.sale());
  std::uint16_t port = 0;
  int fd = test::listen_loopback(1, port);
  ASSERT_GE(fd, 0);
  ::close(fd);  // nobody listens there any more
  till.choose(network("127.0.0.1:" + std::to_string(port)));
  auto failed = print_sale(till.s(), SALE_UUID);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, code::printer);
  EXPECT_EQ(failed.error().message, msg::printer_failed);
  EXPECT_EQ(till.prints(), 0);

  till.choose(Printer{"none", "Caisse"});
  auto unset = print_sale(till.s(), SALE_UUID);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), app_error(code::printer, msg::printer_none));
  EXPECT_EQ(till.prints(), 0);

  test::CapturingPrinter printer;
  till.choose(network(printer.target()));
  ASSERT_TRUE(print_sale(till.s(), SALE_UUID));
  auto ticket = printer.wait_for(1).at(0);
  EXPECT_EQ(ticket.substr(5, 5), PULSE);
  EXPECT_EQ(ticket.find("DUPLICATA"), std::string::npos);
  EXPECT_EQ(till.prints(), 1);
}

TEST(PrintSale, APrinterThatResetsLeavesTheSaleAsItWas) {
  PrintTill till;
  till.catalogue();
  // A ticket twice what the socket buffers can take (about 4 MB against a
  // peer that never reads): a small one would be accepted whole by the
  // system before the reset arrives, and rightly count as printed.
  auto sale = till.sale();
  sale.lines[0].product_name = std::string(8 << 20, 'B');
  till.record(sale);
  auto before = selling_test::stored_sale(till.s(), SALE_UUID);
  ASSERT_TRUE(before);

  std::uint16_t port = 0;
  int fd = test::listen_loopback(4, port, 4096);
  ASSERT_GE(fd, 0);
  std::thread resetter([fd] {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    linger l{1, 0};  // close with a reset, not a graceful end
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  });
  till.choose(network("127.0.0.1:" + std::to_string(port)));
  auto r = print_sale(till.s(), SALE_UUID);
  resetter.join();
  ::close(fd);

  ASSERT_FALSE(r);  // and the till is still running: no SIGPIPE
  EXPECT_EQ(r.error().code, code::printer);
  EXPECT_EQ(r.error().message,
            "L'imprimante ne répond pas. La vente est bien enregistrée : vérifiez l'imprimante, puis réimprimez.");
  EXPECT_FALSE(r.error().detail.empty());
  auto after = selling_test::stored_sale(till.s(), SALE_UUID);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);  // still recorded, print count unchanged
  EXPECT_EQ(after->prints, 0);
}

TEST(PrintSale, SaleAndCatalogueMustExist) {
  PrintTill till;
  JobLog log;
  auto none = print_sale(till.s(), SALE_UUID, log.transports());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), app_error(code::sale, "Vente introuvable."));

  till.record(till.sale());
  auto upper = print_sale(till.s(), "0B7F2A52-4A7E-4C1E-9A57-2F1C0C6F0A11", log.transports());  // looked up unchanged
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().code, code::sale);

  {
    auto db = till.state->db.lock();
    ASSERT_TRUE(meta_set(*db, meta_key::printer, "[null]"));
  }
  auto unreadable = print_sale(till.s(), SALE_UUID, log.transports());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, code::storage);  // the settings come before the catalogue

  till.choose(Printer{"windows", "Caisse"});
  auto no_catalog = print_sale(till.s(), SALE_UUID, log.transports());
  ASSERT_FALSE(no_catalog);
  EXPECT_EQ(no_catalog.error(), app_error(code::no_catalog, msg::no_catalog));
  EXPECT_TRUE(log.jobs.empty());
  EXPECT_EQ(till.prints(), 0);
}

// A network transport that waits, while sending, until the test lets it go.
struct BlockedSend {
  std::promise<void> sending, release;
  std::shared_future<void> released = release.get_future().share();
  PrintTransports transports() {
    return {[this](std::string_view, std::string_view) -> std::expected<void, std::string> {
              sending.set_value();
              released.wait();
              return {};
            },
            nullptr};
  }
};

TEST(PrintSale, TheDatabaseIsFreeWhileATicketIsSent) {
  PrintTill till;
  till.catalogue();
  till.record(till.sale());
  till.choose(network("127.0.0.1:9"));
  BlockedSend blocked;
  auto job = std::async(std::launch::async, [&] { return print_sale(till.s(), SALE_UUID, blocked.transports()); });
  blocked.sending.get_future().wait();
  // Another command uses the database while the printer is still busy.
  auto other = std::async(std::launch::async, [&] { return show_printer(till.s()); });
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(till.prints(), 0);
  blocked.release.set_value();
  ASSERT_TRUE(job.get());
  EXPECT_EQ(till.prints(), 1);
}

TEST(PrintZ, RunningReportThenZTicketOfTheStoredSession) {
  PrintTill till;
  till.catalogue();
  till.sign_in(7);
  till.record(till.sale());
  till.record(till.sale("0b7f2a52-4a7e-4c1e-9a57-2f1c0c6f0a12", "ABC-000002", "card", 2000));
  test::CapturingPrinter printer;
  auto settings = network(printer.target());
  till.choose(settings);

  auto expected = [&] {
    auto db = till.state->db.lock();
    auto report = build_z_report(*db, SESSION_UUID);
    EXPECT_TRUE(report);
    return z_ticket(*report, settings, till.company, till.device);
  };
  ASSERT_TRUE(print_z(till.s(), SESSION_UUID));
  auto running = printer.wait_for(1).at(0);
  EXPECT_EQ(running, expected());
  EXPECT_NE(running.find("POINT DE CAISSE"), std::string::npos);
  EXPECT_NE(running.find("TOTAL FCFA (2 ventes)"), std::string::npos);
  EXPECT_NE(running.find("Caisse 1 (ABC)"), std::string::npos);
  EXPECT_EQ(running.find(PULSE), std::string::npos);

  {
    auto db = till.state->db.lock();
    ASSERT_TRUE(close_session(*db, SESSION_UUID, "2024-03-05T20:30:00.000+00:00", "Awa", Money(6500)));
  }
  ASSERT_TRUE(print_z(till.s(), SESSION_UUID));
  auto closed = printer.wait_for(2).at(1);
  EXPECT_EQ(closed, expected());
  EXPECT_NE(closed.find("TICKET Z"), std::string::npos);
  EXPECT_NE(closed.find("PROVISOIRE"), std::string::npos);
  EXPECT_EQ(till.prints(), 0);  // a Z ticket counts no sale's print

  JobLog log;
  till.choose(Printer{"windows", "Caisse"});
  ASSERT_TRUE(print_z(till.s(), SESSION_UUID, log.transports()));
  ASSERT_EQ(log.jobs.size(), 1u);
  EXPECT_EQ(log.jobs[0].first, "BALVO Z");
}

TEST(PrintZ, RefusalsInTheirOrder) {
  PrintTill till;
  JobLog log;
  {
    // Locked: answered before the database is touched, even while another
    // command holds it.
    auto held = till.state->db.lock();
    auto locked = std::async(std::launch::async, [&] { return print_z(till.s(), SESSION_UUID, log.transports()); });
    bool answered = locked.wait_for(5s) == std::future_status::ready;
    if (!answered) held.lock().unlock();  // let the call end so the test fails instead of hanging
    ASSERT_TRUE(answered);
    auto r = locked.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), app_error(code::locked, msg::locked));
  }

  till.catalogue();
  till.sign_in(7);
  till.choose(Printer{"windows", "Caisse"});
  auto unknown = print_z(till.s(), "5c9d0b8e-0000-4000-8000-00000000000f", log.transports());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), app_error(code::no_session, msg::no_session));

  const std::int64_t big = INT64_MAX / 2 + 1;
  for (const auto& [uuid, number] : {std::pair{SALE_UUID, "ABC-000001"},
                                     std::pair{std::string("0b7f2a52-4a7e-4c1e-9a57-2f1c0c6f0a12"), "ABC-000002"}}) {
    auto s = till.sale(uuid, number, "card", big);
    s.lines[0].unit_price = Money(500);  // the lines stay small, only the totals add up too far
    s.lines[0].subtotal = Money(1500);
    till.record(s);
  }
  auto too_big = print_z(till.s(), SESSION_UUID, log.transports());
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), app_error(code::amount, msg::totals_too_big));
  EXPECT_TRUE(log.jobs.empty());

  PrintTill other;
  other.catalogue();
  other.sign_in(7);
  other.choose(Printer{"network", ""});
  auto unset = print_z(other.s(), SESSION_UUID, log.transports());
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), app_error(code::printer, msg::printer_none));
}

TEST(PrintZ, TheDatabaseIsFreeWhileTheTicketIsSent) {
  PrintTill till;
  till.catalogue();
  till.sign_in(7);
  till.choose(network("127.0.0.1:9"));
  BlockedSend blocked;
  auto job = std::async(std::launch::async, [&] { return print_z(till.s(), SESSION_UUID, blocked.transports()); });
  blocked.sending.get_future().wait();
  auto other = std::async(std::launch::async, [&] { return show_printer(till.s()); });
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(other.get());
  blocked.release.set_value();
  EXPECT_TRUE(job.get());
}

}  // namespace
}  // namespace caisse
