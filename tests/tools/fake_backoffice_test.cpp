// The fake back office itself: the standalone tool's start and stop, and the
// default behaviour the till's tests rely on (PIN hashes, push bookkeeping).
#include <argon2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_backoffice.h"
#include "support/store_fixture.h"
#include "support/tool_process.h"
#include "sync/backoffice.h"
#include "support/gcc12_restrict.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<http::Client> client() {
  http::Config c;
  c.timeouts = {300ms, 1000ms, 1000ms};
  return http::make_curl_client(backoffice::set_user_agent(c));
}

http::Outcome post(const std::string& url, const std::string& body, std::optional<std::string> auth = std::nullopt) {
  return client()->send(backoffice::post_json(url, body, std::move(auth)));
}

TEST(FakeBackofficeTool, PrintsReadyAndStopsOnSigterm) {
  std::string tool = CAISSE_BINARY_DIR "/fake-backoffice";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "fake-backoffice is not built in " CAISSE_BINARY_DIR;
  test::TempDir dir;
  // The first line must be "ready http://127.0.0.1:N/": the start checks it.
  auto started = test::ToolProcess::start(tool, {"--port", "0"}, dir / "fake-backoffice.err");
  ASSERT_TRUE(started) << started.error();
  auto& fake = **started;
  const std::string base = fake.url();

  auto paired = post(base + "/api/v1/pos/devices/pair/", R"({"code":"K7Q2"})");
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->status, 200);
  http::Request list;
  list.url = base + "/__requests";
  auto seen = client()->send(list);
  ASSERT_TRUE(seen);
  auto v = json::Value::parse(seen->body);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["path"], "/api/v1/pos/devices/pair/");
  EXPECT_EQ(v[0]["headers"]["user-agent"], "balvo-caisse/0.2.0");

  int status = fake.stop();  // SIGTERM
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << fake.stderr_text();
}

TEST(FakeBackoffice, LoginAndPinStoreAnArgon2idHashOfThePepperedPin) {
  EXPECT_EQ(fake::Backoffice::pin_password("pep-test", "123456"),
            "e69cff13fb57ca7cd8ff5c40450d5bb6670dedb910ab5e2465682cde090a66e1");
  EXPECT_EQ(fake::Backoffice::pin_password("", "123456"),
            "dbd978ccdbbe8b6de77f6b37b5df9b5b62a7e892a501c3b53eaa16b0838bd5ed");

  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  auto api = [&](std::string path) { return backoffice::endpoint(fake.url(), path); };
  auto paired = post(api("devices/pair/"), R"({"code":"K7Q2"})");
  ASSERT_TRUE(paired);
  auto token = json::Value::parse(paired->body)["token"].get<std::string>();
  std::string auth = "Device " + token;
  auto version = fake.version();

  auto wrong = post(api("auth/login/"), R"({"activation_code":"EMP-99","email":"awa@example.com"})", auth);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(wrong->body, R"({"detail":"E-mail ou ID employé incorrect."})");
  auto no_token = post(api("auth/login/"), R"({"activation_code":"EMP-12","email":"awa@example.com"})", "Device nope");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 401);

  auto login = post(api("auth/login/"), R"({"activation_code":"EMP-12","email":"awa@example.com"})", auth);
  ASSERT_TRUE(login);
  auto answer = json::Value::parse(login->body);
  EXPECT_EQ(answer["membership_id"], 12);
  EXPECT_EQ(answer["first_name"], "Awa");
  std::string setup = answer["setup_token"];
  auto pin = post(api("auth/pin/"), R"({"pin":"123456","setup_token":")" + setup + R"("})", auth);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->status, 200);
  auto again = post(api("auth/pin/"), R"({"pin":"123456","setup_token":")" + setup + R"("})", auth);
  EXPECT_EQ(again->status, 400) << "a setup token serves once";

  auto phc = fake.pin_of(12);
  ASSERT_TRUE(phc);
  EXPECT_TRUE(phc->starts_with("$argon2id$v=19$m=256,t=1,p=1$"));
  std::string password = fake::Backoffice::pin_password("pep-test", "123456");
  EXPECT_EQ(argon2id_verify(phc->c_str(), password.data(), password.size()), ARGON2_OK);
  EXPECT_NE(fake.version(), version);
}

CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
TEST(FakeBackoffice, PushAnswersAndRaisesAppliedSeq) {
  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  auto api = [&](std::string path) { return backoffice::endpoint(fake.url(), path); };
  auto paired = post(api("devices/pair/"), R"({"code":"K7Q2"})");
  std::string auth = "Device " + json::Value::parse(paired->body)["token"].get<std::string>();
  fake.quarantine("u3", "Produit inconnu");
  auto event = [](int seq, std::string uuid) {
    return R"({"data":{"session":"s","total":"100"},"occurred_at":"x","seq":)" + std::to_string(seq) +
           R"(,"type":"sale","uuid":")" + uuid + R"("})";
  };
  auto push = post(api("sync/push/"), R"({"events":[)" + event(1, "u1") + "," + event(3, "u3") + "]}", auth);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->body,
            R"({"results":[{"status":"accepted","uuid":"u1"},{"error":"Produit inconnu","status":"quarantined","uuid":"u3"}]})");
  EXPECT_EQ(fake.applied_seq(7), 1) << "2 is still missing";
  push = post(api("sync/push/"), R"({"events":[)" + event(1, "u1") + "," + event(2, "u2") + "]}", auth);
  EXPECT_EQ(push->body, R"({"results":[{"status":"duplicate","uuid":"u1"},{"status":"accepted","uuid":"u2"}]})");
  EXPECT_EQ(fake.applied_seq(7), 3);

  http::Request get;
  get.url = api("sync/snapshot/");
  get.headers = {{"Authorization", auth}};
  auto snap = client()->send(get);
  ASSERT_TRUE(snap);
  auto body = json::Value::parse(snap->body);
  EXPECT_EQ(body.size(), 12u);
  EXPECT_EQ(body["applied_seq"], 3);
  EXPECT_EQ(body["problems"], 1);
  get.headers.emplace_back("If-None-Match", "\"" + body["version"].get<std::string>() + "\"");
  auto same = client()->send(get);
  EXPECT_EQ(same->status, 304);
}
CAISSE_GCC12_RESTRICT_ON

// The screen takes codes of eight letters or digits; the short one serves the tests.
TEST(FakeBackoffice, TheSampleRestaurantHasACodeThePairingScreenAccepts) {
  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  std::int64_t device = 0;
  for (const char* code : {"K7Q2", "K7Q2-DEMO"}) {
    auto paired = post(backoffice::endpoint(fake.url(), "devices/pair/"), std::string(R"({"code":")") + code + "\"}");
    ASSERT_TRUE(paired);
    ASSERT_EQ(paired->status, 200) << code;
    auto answer = json::Value::parse(paired->body);
    if (device == 0) device = answer["device_id"];
    EXPECT_EQ(answer["device_id"], device) << code << " pairs the same device";
    EXPECT_EQ(answer["code"], "ABC");
  }
}

TEST(FakeBackoffice, ReadsAScenarioFile) {
  test::TempDir dir;
  test::write_file(dir / "a.jpg", "JPEG bytes");
  test::write_file(dir / "scenario.json", R"({
    "pairing": [{"code": "AAAA", "device_id": 3, "device_code": "QRS", "register": "Bar", "company": "Chez Awa"}],
    "logins": [],
    "snapshot": {"version": "v5", "staff": [], "products": []},
    "photos": {"/photos/a.jpg": "a.jpg", "/photos/b.jpg": 410}
  })");
  auto scenario = fake::Backoffice::load_scenario((dir / "scenario.json").string());
  ASSERT_TRUE(scenario) << scenario.error();
  fake::Backoffice fake(*scenario, dir.path().string());
  ASSERT_TRUE(fake.start(0));
  auto paired = post(backoffice::endpoint(fake.url(), "devices/pair/"), R"({"code":"AAAA"})");
  ASSERT_TRUE(paired);
  auto answer = json::Value::parse(paired->body);
  EXPECT_EQ(answer["device_id"], 3);
  EXPECT_EQ(answer["register"], "Bar");
  http::Request photo;
  photo.url = fake.url() + "/photos/a.jpg";
  EXPECT_EQ(client()->send(photo)->body, "JPEG bytes");
  photo.url = fake.url() + "/photos/b.jpg";
  EXPECT_EQ(client()->send(photo)->status, 410);
  EXPECT_FALSE(fake::Backoffice::load_scenario((dir / "missing.json").string()));
}

}  // namespace
}  // namespace caisse
