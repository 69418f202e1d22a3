// A network printer target with a control character, through the test host:
// the cashier gets the printer message, nothing is connected, and the log
// line shows the character escaped.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/local_http.h"
#include "support/store_fixture.h"
#include "support/tcp_printer.h"
#include "support/tool_process.h"

namespace caisse {
namespace {

std::filesystem::path tool(const char* name) { return std::filesystem::path(CAISSE_BINARY_DIR) / name; }

TEST(PrinterTarget, AControlCharacterIsRefusedWithoutConnectingAndLoggedEscaped) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "till");
  auto host = test::ToolProcess::start(tool("caisse-harness"), {"--data", (dir / "till").string(), "--port", "0"},
                                       dir / "harness.err");
  ASSERT_TRUE(host) << host.error();
  test::LocalHttp http((*host)->port());
  test::CapturingPrinter printer;
  const std::string port = std::to_string(printer.port());
  const std::string refused =
      R"({"ok":false,"error":{"code":"printer","message":"L'imprimante ne répond pas. La vente est bien enregistrée : vérifiez l'imprimante, puis réimprimez."}})";
  const struct {
    std::string target;  // as JSON text
    std::string logged;
  } cases[] = {
      {R"("127.0.0.1\u0000:)" + port + "\"", "printer : 127.0.0.1\\x00:" + port},
      {R"("127.0.0.1:)" + port + R"(\r\n")", "printer : 127.0.0.1:" + port + "\\x0D\\x0A"},
      {R"("127.0.0.1\u0085")", "printer : 127.0.0.1\\xC2\\x85:9100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    auto reply = http.post("/__invoke/print_test", R"({"printer":{"kind":"network","target":)" + c.target + "}}");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body, refused);
    std::string log = test::read_file(dir / "till" / "caisse.log");
    EXPECT_NE(log.find(c.logged + ": invalid printer address (control character)\n"), std::string::npos) << log;
  }
  std::string log = test::read_file(dir / "till" / "caisse.log");
  for (char raw : {'\0', '\r', '\x1B'}) EXPECT_EQ(log.find(raw), std::string::npos) << int(raw);
  EXPECT_EQ(log.find("\xC2\x85"), std::string::npos);
  EXPECT_EQ(printer.accepted(), 0u) << "a refused target was connected to";
  // The same printer without the control character is reached (a test ticket
  // per character table): the refusals were not for want of a listener.
  auto good = http.post("/__invoke/print_test", R"({"printer":{"kind":"network","target":"127.0.0.1:)" + port + "\"}}");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->body, R"({"ok":true,"value":null})");
  EXPECT_FALSE(printer.wait_for(1).empty());
  int status = (*host)->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
}  // namespace caisse
