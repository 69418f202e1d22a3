#include "platform/network_printer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "print/printer.h"
#include "support/tcp_printer.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;
using test::CapturingPrinter;

std::string every_byte_value() {
  std::string bytes("\x1B@", 2);
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + std::string("\x1D\x56\x42\x00", 4);
}

TEST(NetworkPrinter, AddressTakesThePortOrTheDefault) {
  EXPECT_EQ(network_printer_address("imprimante.local"), "imprimante.local:9100");
  EXPECT_EQ(network_printer_address("10.1.2.3:9101"), "10.1.2.3:9101");
  EXPECT_EQ(network_printer_address("fe80::1"), "fe80::1");  // holds ":", so no port is added
  EXPECT_EQ(network_printer_address(" x "), " x :9100");     // not trimmed
  EXPECT_EQ(network_printer_address(""), ":9100");
}

TEST(NetworkPrinter, DeliversTheExactBytesAndCloses) {
  CapturingPrinter printer;
  auto bytes = every_byte_value();
  auto r = send_to_network_printer(printer.target(), bytes);
  ASSERT_TRUE(r) << r.error();
  auto jobs = printer.wait_for(1);
  ASSERT_EQ(jobs.size(), 1u);  // the connection was closed, or the read would not have ended
  EXPECT_EQ(jobs[0], bytes);

  auto bracketed = send_to_network_printer("[127.0.0.1]:" + std::to_string(printer.port()), "x");
  ASSERT_TRUE(bracketed) << bracketed.error();
  EXPECT_EQ(printer.wait_for(2).at(1), "x");
}

TEST(NetworkPrinter, UnusablePortsFailBeforeAnyLookup) {
  for (std::string target : {"127.0.0.1:99999", "127.0.0.1:", "127.0.0.1:9x", "127.0.0.1:-1"}) {
    auto r = send_to_network_printer(target, "x", {200ms, 200ms});
    EXPECT_FALSE(r) << target;
  }
}

// A control character anywhere in the target: refused before any lookup,
// and the error text shows it escaped, never raw.
TEST(NetworkPrinter, ControlCharactersAreRefusedWithoutConnecting) {
  using namespace std::string_literals;
  CapturingPrinter printer;
  const std::string port = std::to_string(printer.port());
  const struct {
    std::string target;
    std::string shown;
  } cases[] = {
      {"127.0.0.1\0:"s + port, "127.0.0.1\\x00:" + port},
      {"127.0.0.1\0"s, "127.0.0.1\\x00:9100"},
      {"127.0.0.1:"s + port + "\n", "127.0.0.1:" + port + "\\x0A"},
      {"\t127.0.0.1:"s + port, "\\x09127.0.0.1:" + port},
      {"127.0.0.1\x7F:"s + port, "127.0.0.1\\x7F:" + port},
      {"127.0.0.1\x1B:"s + port, "127.0.0.1\\x1B:" + port},
      {"imprimante\xC2\x85.local"s, "imprimante\\xC2\\x85.local:9100"},  // U+0085, a C1 control
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto r = send_to_network_printer(c.target, "x", {500ms, 500ms});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.shown + ": invalid printer address (control character)");
  }
  // Not control characters: "é" (C3 A9) and U+00A0 (C2 A0) pass on to the
  // port check.
  for (std::string target : {"caf\xC3\xA9:99999"s, "a\xC2\xA0:99999"s}) {
    auto r = send_to_network_printer(target, "x", {500ms, 500ms});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), target + ": invalid port value");
  }
  // A good target afterwards is the only connection the printer ever saw.
  ASSERT_TRUE(send_to_network_printer(printer.target(), "ok"));
  auto jobs = printer.wait_for(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], "ok");
  EXPECT_EQ(printer.accepted(), 1u);
}

TEST(NetworkPrinter, RefusedConnectionFailsAtOnce) {
  std::uint16_t port = 0;
  int fd = test::listen_loopback(1, port);
  ASSERT_GE(fd, 0);
  ::close(fd);  // the port is now closed
  auto r = send_to_network_printer("127.0.0.1:" + std::to_string(port), "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Connection refused"), std::string::npos) << r.error();
}

TEST(NetworkPrinter, ConnectGivesUpAfterItsTimeout) {
  test::SilentListener silent;
  auto start = std::chrono::steady_clock::now();
  auto r = send_to_network_printer("127.0.0.1:" + std::to_string(silent.port()), "x", {300ms, 300ms});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2500ms);
}

TEST(NetworkPrinter, SendGivesUpOnAPrinterThatNeverReads) {
  std::uint16_t port = 0;
  int fd = test::listen_loopback(4, port, 4096);  // connections wait in the queue, never read
  ASSERT_GE(fd, 0);
  std::string big(32 << 20, 'A');
  auto start = std::chrono::steady_clock::now();
  auto r = send_to_network_printer("127.0.0.1:" + std::to_string(port), big, {1000ms, 200ms});
  auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("send timed out"), std::string::npos) << r.error();
  EXPECT_LT(took, 5s);
}

TEST(NetworkPrinter, ResetConnectionIsAnErrorNotASignal) {
  std::uint16_t port = 0;
  int fd = test::listen_loopback(4, port);
  ASSERT_GE(fd, 0);
  std::thread resetter([fd] {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    linger l{1, 0};  // close with a reset, not a graceful end
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  });
  std::string big(32 << 20, 'B');
  auto r = send_to_network_printer("127.0.0.1:" + std::to_string(port), big, {1000ms, 3000ms});
  resetter.join();
  ::close(fd);
  ASSERT_FALSE(r);  // and the process is still here: no SIGPIPE
  EXPECT_TRUE(r.error().find("reset") != std::string::npos || r.error().find("Broken pipe") != std::string::npos)
      << r.error();
}

TEST(NetworkPrinter, SendPrintJobGoesToTheListenerOrNowhere) {
  CapturingPrinter printer;
  auto ok = send_print_job(Printer{"network", printer.target()}, "BALVO essai", "ticket");
  ASSERT_TRUE(ok) << ok.error().detail;
  EXPECT_EQ(printer.wait_for(1).at(0), "ticket");

  auto none = send_print_job(Printer{"network", ""}, "BALVO essai", "ticket");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, msg::printer_none);
  // The listener takes connections in their order: once a later job is in,
  // a connection made for the empty target would have been taken before it.
  ASSERT_TRUE(send_print_job(Printer{"network", printer.target()}, "BALVO essai", "after"));
  EXPECT_EQ(printer.wait_for(2), (std::vector<std::string>{"ticket", "after"}));
  EXPECT_EQ(printer.accepted(), 2u);

  std::uint16_t port = 0;
  int fd = test::listen_loopback(1, port);
  ::close(fd);
  auto down = send_print_job(Printer{"network", "127.0.0.1:" + std::to_string(port)}, "BALVO essai", "ticket");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code, code::printer);
  EXPECT_EQ(down.error().message, msg::printer_failed);
  EXPECT_NE(down.error().detail.find("Connection refused"), std::string::npos);
}

}  // namespace
}  // namespace caisse
