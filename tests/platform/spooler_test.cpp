// The spooler transport against CUPS. The tests with a queue need the
// private cupsd of scripts/test.d/50-cups.sh and skip without it.
#include "platform/spooler.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "print/printer.h"

namespace caisse {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The capture file holds the last job once CUPS has processed it: waits
// until it holds the expected bytes, and gives what it holds at the end.
std::string wait_for_capture(const fs::path& p, const std::string& expected) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string got;
  while (std::chrono::steady_clock::now() < deadline) {
    got = read_file(p);
    if (got == expected) break;
    std::this_thread::sleep_for(20ms);
  }
  return got;
}

// Points this thread's CUPS client at a server for the test's duration.
struct ServerScope {
  explicit ServerScope(const std::string& server) { cupsSetServer(server.c_str()); }
  ~ServerScope() { cupsSetServer(nullptr); }
};

TEST(SpoolerWithoutServer, ListAndJobFailRatherThanLookEmpty) {
  auto dir = fs::temp_directory_path() / ("caisse-nocups-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ServerScope scope((dir / "absent.sock").string());
  auto list = list_printers();
  ASSERT_FALSE(list) << "listed " << list->size() << " printers";
  EXPECT_FALSE(list.error().empty());
  auto job = print_raw_job("caisse", "BALVO essai", "x");
  ASSERT_FALSE(job);
  auto sent = send_print_job(Printer{"windows", "caisse"}, "BALVO essai", "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, msg::printer_failed);
  EXPECT_FALSE(sent.error().detail.empty());
  auto command = printers();
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().code, code::printer);
  EXPECT_EQ(command.error().message, "Windows n'a pas pu donner la liste des imprimantes.");
  EXPECT_FALSE(command.error().detail.empty());
  fs::remove_all(dir);
}

class SpoolerQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env("CAISSE_TEST_CUPS").empty()) GTEST_SKIP() << "needs the private cupsd of scripts/test.d/50-cups.sh";
    queue = env("CAISSE_CUPS_QUEUE");
    capture = env("CAISSE_CUPS_CAPTURE");
  }
  std::string queue;
  fs::path capture;
};

TEST_F(SpoolerQueue, ListsTheQueue) {
  auto list = list_printers();
  ASSERT_TRUE(list) << list.error();
  EXPECT_NE(std::find(list->begin(), list->end(), queue), list->end());
  auto command = printers();
  ASSERT_TRUE(command) << command.error().detail;
  EXPECT_EQ(*command, *list);
}

TEST_F(SpoolerQueue, RawJobArrivesByteForByte) {
  std::string bytes("\x1B@", 2);
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += std::string("\x1D\x56\x42\x00", 4);
  fs::remove(capture);
  auto r = print_raw_job(queue, "BALVO ABC-000001", bytes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(wait_for_capture(capture, bytes), bytes);

  // Through the common sending step, under any kind but "network" and "none".
  std::string ticket = "\x1B@\x1B\x74\x13" "Cr\x8A" "me\n\n\n\n\x1D\x56\x42";
  ticket += '\0';
  fs::remove(capture);
  auto sent = send_print_job(Printer{"windows", queue}, "BALVO essai", ticket);
  ASSERT_TRUE(sent) << sent.error().detail;
  EXPECT_EQ(wait_for_capture(capture, ticket), ticket);
}

TEST_F(SpoolerQueue, UnknownQueueFails) {
  for (std::string name : {std::string("absente"), queue + "; touch /tmp/x", std::string("../admin"), std::string()}) {
    auto r = print_raw_job(name, "BALVO essai", "x");
    EXPECT_FALSE(r) << name;
  }
}

}  // namespace
}  // namespace caisse
