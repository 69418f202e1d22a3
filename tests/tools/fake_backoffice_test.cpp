// The fake back office itself: the standalone tool's start and stop, and the
// default behaviour the till's tests rely on (PIN hashes, push bookkeeping).
#include <argon2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_backoffice.h"
#include "support/store_fixture.h"
#include "support/tool_process.h"
#include "sync/backoffice.h"
#include "support/gcc12_restrict.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;

// Drives the fake back office over real HTTP, first as the separate tool and then as an object
// inside the test process. Most tests take the same path: start on port 0, pair with a code, read
// the token from the answer and send it as "Device <token>" with the later calls. They then
// compare the HTTP answers with the state the fake exposes directly, such as its applied seq,
// version and request log. Scripted replies have to be queued before the requests they are meant
// for.
std::unique_ptr<http::Client> client() {
  http::Config c;
  c.timeouts = {300ms, 1000ms, 1000ms};
  return http::make_curl_client(backoffice::set_user_agent(c));
}

// Builds a new client for each call. The auth argument is the complete Authorization value, scheme
// included, and is left out for pairing. An HTTP error status still yields an outcome that holds a
// value, so callers check the outcome first and then its status.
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
  // The log holds the pairing alone: the request that reads the list is not counted in its own
  // answer.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["path"], "/api/v1/pos/devices/pair/");
  EXPECT_EQ(v[0]["headers"]["user-agent"], "balvo-caisse/0.2.0");

  // The result is a wait status, so it must be taken apart with the W macros. The tool blocks
  // SIGTERM and collects it with sigwait, which lets main return 0; killed by the signal's default
  // action instead, it would fail WIFEXITED.
  int status = fake.stop();  // SIGTERM
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << fake.stderr_text();
}

TEST(FakeBackoffice, LoginAndPinStoreAnArgon2idHashOfThePepperedPin) {
  // The expected values are literals of 64 hex digits. The argon2 check at the end of this test
  // derives its password with this same function, so only these literals pin the derivation
  // itself.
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
  // Read before the PIN is set, so that the last check can tell that setting it changed the
  // version.
  auto version = fake.version();

  auto wrong = post(api("auth/login/"), R"({"activation_code":"EMP-99","email":"awa@example.com"})", auth);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(wrong->body, R"({"detail":"E-mail ou ID employé incorrect."})");
  // The code and e-mail are the ones accepted just below, so the 401 can only come from the
  // unknown token. Wrong credentials from a known device give 400 instead.
  auto no_token = post(api("auth/login/"), R"({"activation_code":"EMP-12","email":"awa@example.com"})", "Device nope");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 401);

  auto login = post(api("auth/login/"), R"({"activation_code":"EMP-12","email":"awa@example.com"})", auth);
  ASSERT_TRUE(login);
  auto answer = json::Value::parse(login->body);
  EXPECT_EQ(answer["membership_id"], 12);
  EXPECT_EQ(answer["first_name"], "Awa");
  std::string setup = answer["setup_token"];
  // The raw strings end and begin inside the JSON quotes around the token. Nothing escapes it, so
  // this works for tokens without quotes or backslashes.
  auto pin = post(api("auth/pin/"), R"({"pin":"123456","setup_token":")" + setup + R"("})", auth);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->status, 200);
  auto again = post(api("auth/pin/"), R"({"pin":"123456","setup_token":")" + setup + R"("})", auth);
  EXPECT_EQ(again->status, 400) << "a setup token serves once";

  auto phc = fake.pin_of(12);
  ASSERT_TRUE(phc);
  // The prefix fixes the variant and its cost: Argon2 version 19, 256 KiB of memory, one pass, one
  // lane.
  EXPECT_TRUE(phc->starts_with("$argon2id$v=19$m=256,t=1,p=1$"));
  std::string password = fake::Backoffice::pin_password("pep-test", "123456");
  // The salt and cost are read back from the stored string, so the check needs neither; comparing
  // two hash strings would fail whenever their salts differ.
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
  // Set before the push, so that u3 is answered as quarantined with this text as its error.
  fake.quarantine("u3", "Produit inconnu");
  // Builds one event in which only seq and uuid vary. The uuid goes in unescaped.
  auto event = [](int seq, std::string uuid) {
    return R"({"data":{"session":"s","total":"100"},"occurred_at":"x","seq":)" + std::to_string(seq) +
           R"(,"type":"sale","uuid":")" + uuid + R"("})";
  };
  auto push = post(api("sync/push/"), R"({"events":[)" + event(1, "u1") + "," + event(3, "u3") + "]}", auth);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->body,
            R"({"results":[{"status":"accepted","uuid":"u1"},{"error":"Produit inconnu","status":"quarantined","uuid":"u3"}]})");
  // The applied seq is the highest one reached without a gap. With 1 and 3 received it stays at 1;
  // once 2 arrives below it jumps to 3, which shows that the quarantined event counts as received
  // too.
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
  // An HTTP entity tag is a quoted string, so the bare version gets its quotes here. Nothing has
  // changed since the snapshot was read, hence the 304 without a new one.
  get.headers.emplace_back("If-None-Match", "\"" + body["version"].get<std::string>() + "\"");
  auto same = client()->send(get);
  EXPECT_EQ(same->status, 304);
}
CAISSE_GCC12_RESTRICT_ON

// A scripted push answer counts what it confirms, as the fake's own answer
// would: the next snapshot holds the raised applied seq and the problem, and
// the events are duplicates from then on.
TEST(FakeBackoffice, AScriptedPushAnswerCountsWhatItConfirms) {
  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  auto api = [&](std::string path) { return backoffice::endpoint(fake.url(), path); };
  auto paired = post(api("devices/pair/"), R"({"code":"K7Q2"})");
  ASSERT_TRUE(paired);
  std::string auth = "Device " + json::Value::parse(paired->body)["token"].get<std::string>();
  auto event = [](int seq, std::string uuid, std::string type = "sale") {
    return R"({"data":{"session":"s1","total":"100"},"occurred_at":"x","seq":)" + std::to_string(seq) +
           R"(,"type":")" + type + R"(","uuid":")" + uuid + R"("})";
  };
  // Covers four statuses for u1 to u4 and leaves out u5, which is sent as well, to show what an
  // event without a result counts for.
  const std::string answer =
      R"({"results":[{"uuid":"u1","status":"accepted"},{"uuid":"u2","status":"duplicate"},)"
      R"({"uuid":"u3","status":"quarantined","error":"Produit inconnu"},{"uuid":"u4","status":"rejected"}]})";
  fake::Reply scripted;
  scripted.endpoint = "sync/push/";
  scripted.body = answer;
  // The reply serves one request: the next push to this endpoint gets it, and the one after that
  // is answered by the fake itself.
  fake.script(scripted);
  auto version = fake.version();
  auto push = post(api("sync/push/"),
                   R"({"events":[)" + event(1, "u1") + "," + event(2, "u2") + "," + event(3, "u3", "session_close") +
                       "," + event(4, "u4") + "," + event(5, "u5") + "]}",
                   auth);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->body, answer);  // answered as scripted, byte for byte
  // Accepted, duplicate and quarantined each count as received. The rejected u4 and the
  // unmentioned u5 do not, so the applied seq stops at 3.
  EXPECT_EQ(fake.received_seqs(7), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(fake.applied_seq(7), 3);
  EXPECT_NE(fake.version(), version);

  http::Request get;
  get.url = api("sync/snapshot/");
  get.headers = {{"Authorization", auth}};
  auto snap = client()->send(get);
  ASSERT_TRUE(snap);
  auto body = json::Value::parse(snap->body);
  EXPECT_EQ(body["applied_seq"], 3);
  EXPECT_EQ(body["problems"], 1);
  // Every event carries a total of 100, and 200 matches the two sales u1 and u2; the session_close
  // u3 adds nothing, yet the session is final. Comparing parsed values keeps key order and spacing
  // out of it.
  EXPECT_EQ(body["sessions"], json::Value::parse(R"([{"final":true,"session":"s1","total":"200"}])"));

  // Sent again, the confirmed ones are duplicates; the others are new.
  push = post(api("sync/push/"), R"({"events":[)" + event(1, "u1") + "," + event(4, "u4") + "," + event(5, "u5") + "]}",
              auth);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->body,
            R"({"results":[{"status":"duplicate","uuid":"u1"},{"status":"accepted","uuid":"u4"},{"status":"accepted","uuid":"u5"}]})");
  // With 4 and 5 now accepted, 1 to 5 are complete.
  EXPECT_EQ(fake.applied_seq(7), 5);

  // A scripted failure confirms nothing.
  fake::Reply failed;
  failed.endpoint = "sync/push/";
  failed.status = 500;
  // The body claims that u6 was accepted, so only the status 500 can keep the applied seq from
  // rising to 6.
  failed.body = R"({"results":[{"uuid":"u6","status":"accepted"}]})";
  fake.script(failed);
  push = post(api("sync/push/"), R"({"events":[)" + event(6, "u6") + "]}", auth);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->status, 500);
  EXPECT_EQ(fake.applied_seq(7), 5);
}

// More hangs than the fake has workers: each ends when its client gives up,
// and the fake still answers afterwards.
TEST(FakeBackoffice, HangsEndWhenTheirClientsGiveUp) {
  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  constexpr int kHangs = 40;
  // One reply is queued for each request to come, all before the first client starts, so that no
  // request finds the script empty.
  for (int k = 0; k < kHangs; ++k) {
    fake::Reply hang;
    hang.endpoint = "sync/snapshot/";
    hang.hang = true;
    fake.script(hang);
  }
  std::atomic<int> unanswered{0};
  // A few at a time, within the listening queue.
  for (int wave = 0; wave < kHangs / 4; ++wave) {
    std::vector<std::thread> clients;
    for (int k = 0; k < 4; ++k)
      clients.emplace_back([&] {
        http::Config c;
        c.timeouts = {1000ms, 300ms, 300ms};
        http::Request get;
        get.url = backoffice::endpoint(fake.url(), "sync/snapshot/");
        // An empty outcome means that no HTTP answer came at all; an error status would not be
        // counted here.
        if (!http::make_curl_client(c)->send(get)) ++unanswered;
      });
    for (auto& t : clients) t.join();
  }
  EXPECT_EQ(unanswered.load(), kHangs);
  // The requests that waited for a worker reach theirs once the first hangs end.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // A request can be logged after its client has left, so the log is polled for up to 20 seconds
  // rather than read once.
  while (fake.requests_to("sync/snapshot/").size() < std::size_t{kHangs} && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fake.requests_to("sync/snapshot/").size(), std::size_t{kHangs}) << "every hang was reached";
  auto paired = post(backoffice::endpoint(fake.url(), "devices/pair/"), R"({"code":"K7Q2"})");
  ASSERT_TRUE(paired) << "the fake answers again";
  EXPECT_EQ(paired->status, 200);
}

// A client that never gives up: the hang ends at the limit, or at once when
// the fake stops, by dropping the connection unanswered.
TEST(FakeBackoffice, HangsEndAtTheirLimitOrWhenTheFakeStops) {
  // A plain socket stands in for the client, since it has no timeout of its own to end the
  // request. The checks inside are EXPECT because a fatal ASSERT needs a function that returns
  // void.
  auto held_request = [](int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET /api/v1/pos/sync/snapshot/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Should it ever expire, recv returns -1 with EAGAIN, which differs from the closed connection
    // the test wants.
    timeval tv{30, 0};  // a safety net only: the fake ends the hang well before
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  };
  for (bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "stop" : "limit");
    fake::Backoffice fake;
    ASSERT_TRUE(fake.start(0));
    // Each round leaves one way out: 3600 seconds is far beyond the 30 second receive timeout, so
    // only the stop can end that hang, while 200 ms runs out by itself.
    fake.set_hang_limit(by_stop ? 3600s : 200ms);
    fake::Reply hang;
    hang.endpoint = "sync/snapshot/";
    hang.hang = true;
    fake.script(hang);
    int fd = held_request(fake.port());
    ASSERT_GE(fd, 0);
    // The stop must wait until the request is in the log; earlier, it could close a connection
    // whose hang had not begun.
    if (by_stop) {
      while (fake.requests_to("sync/snapshot/").empty()) std::this_thread::sleep_for(5ms);
      // Stops from a second thread, so that this one can already be waiting in recv when the
      // connection drops.
      std::thread stopper([&] { fake.stop(); });
      char c;
      // Both an orderly close (0) and a reset (-1) pass here; a single byte of answer would give
      // 1.
      EXPECT_LE(::recv(fd, &c, 1, 0), 0) << "nothing is answered";
      EXPECT_NE(errno, EAGAIN);
      stopper.join();
    } else {
      char c;
      // A recv that returns 0 leaves errno alone, so it is cleared to keep an older error out of
      // the message.
      errno = 0;
      EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the connection ends unanswered; errno " << errno;
    }
    ::close(fd);
  }
}

// The screen takes codes of eight letters or digits; the short one serves the tests.
TEST(FakeBackoffice, TheSampleRestaurantHasACodeThePairingScreenAccepts) {
  fake::Backoffice fake;
  ASSERT_TRUE(fake.start(0));
  // Zero means that no device has been seen yet: the first code's answer fills it in, and the
  // second code must give the same id.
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
  // A photo entry is either a file name, looked up in the folder handed to the constructor below,
  // or a number, which is the HTTP status to answer with.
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
  // A file that cannot be found gives an error, not an empty scenario.
  EXPECT_FALSE(fake::Backoffice::load_scenario((dir / "missing.json").string()));
}

}  // namespace
}  // namespace caisse
