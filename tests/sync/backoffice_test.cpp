// The back-office client against the fake back office on 127.0.0.1: the
// judging of every status, the request frame, and the three time-outs.
#include <chrono>

#include <gtest/gtest.h>

#include "support/fake_backoffice.h"
#include "support/tcp_printer.h"
#include "sync/backoffice.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;
using backoffice::check_server_response;

// The smallest record for read_server_answer: an integer and a text, tied to their JSON names by
// json_fields(). The rows further down show that a missing or wrongly typed "id" makes the whole
// answer unreadable.
struct Answer {
  std::int64_t id = 0;
  std::string name;
  static constexpr std::string_view json_name = "Answer";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &Answer::id), json::field("name", &Answer::name)};
  }
};

// The three budgets are connect, headers and body. They are short by default so that the time-out
// tests end quickly, and a test that must tell one budget from another passes its own.
std::unique_ptr<http::Client> test_client(http::Timeouts t = {300ms, 300ms, 300ms}) {
  http::Config c;
  c.timeouts = t;
  return http::make_curl_client(backoffice::set_user_agent(c));
}

// Gives each test a fake back office and a client of its own, so scripted replies and recorded
// requests do not carry over from one test to the next.
class BackofficeClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start(0)); }
  http::Request get(std::string endpoint) {
    http::Request r;
    r.url = backoffice::endpoint(fake.url(), endpoint);
    return r;
  }
  // Scripts an answer for the snapshot endpoint, which is also the endpoint the tests ask for
  // through get(). The reply has to be scripted before the request is sent.
  void reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    fake::Reply r;
    r.endpoint = "sync/snapshot/";
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    fake.script(r);
  }
  fake::Backoffice fake;
  std::unique_ptr<http::Client> client = test_client();
};

TEST_F(BackofficeClient, JudgesEveryStatus) {
  struct Row {
    int status;
    std::string body;
    std::string_view code;
    std::string message;
    std::string detail;
  };
  const std::string problem(msg::server_problem);
  // The columns after the body are the expected code, message and detail. Statuses 426 and 429
  // have fixed messages whatever the body says, and 3xx and 5xx count as network trouble. On 401
  // and 409 one known code each means a revoked device; other 4xx answers are refusals that show
  // the server's own text. With {"email":["a"],"activation_code":["b"]} that text is "b", because
  // keys are taken in sorted order. An empty "detail" is still a text and stays empty, while a
  // body without any text falls back to the general message.
  const std::vector<Row> rows = {
      {401, R"({"code":"device_revoked"})", code::device_revoked, std::string(msg::device_revoked), "HTTP 401 Unauthorized"},
      {401, R"({"code":"expired","detail":"Jeton périmé."})", code::refused, "Jeton périmé.", "HTTP 401 Unauthorized"},
      {401, R"({"code":5})", code::refused, problem, "HTTP 401 Unauthorized"},
      {401, "", code::refused, problem, "HTTP 401 Unauthorized"},
      {409, R"({"code":"seq_conflict"})", code::device_revoked, std::string(msg::seq_conflict), "HTTP 409 Conflict"},
      {409, R"({"code":"other"})", code::refused, "other", "HTTP 409 Conflict"},
      {426, R"({"detail":"Mettez à jour."})", code::too_old, std::string(msg::too_old), "HTTP 426 Upgrade Required"},
      {429, R"({"detail":"Doucement."})", code::network, std::string(msg::too_many_tries), "HTTP 429 Too Many Requests"},
      {400, R"({"code":"invalid_code","detail":"Code inconnu ou expiré."})", code::refused, "Code inconnu ou expiré.", "HTTP 400 Bad Request"},
      {400, R"({"detail":{"reason":"Texte imbriqué"}})", code::refused, "Texte imbriqué", "HTTP 400 Bad Request"},
      {400, R"({"detail":5,"code":"x"})", code::refused, "x", "HTTP 400 Bad Request"},
      {400, R"({"email":["a"],"activation_code":["b"]})", code::refused, "b", "HTTP 400 Bad Request"},
      {400, R"({"detail":""})", code::refused, "", "HTTP 400 Bad Request"},
      {400, "<html><body>Erreur</body></html>", code::refused, problem, "HTTP 400 Bad Request"},
      {400, "{}", code::refused, problem, "HTTP 400 Bad Request"},
      {400, "[]", code::refused, problem, "HTTP 400 Bad Request"},
      {404, R"(["Introuvable"])", code::refused, "Introuvable", "HTTP 404 Not Found"},
      {413, "", code::refused, problem, "HTTP 413 Content Too Large"},
      {422, R"({"detail":"Total faux."})", code::refused, "Total faux.", "HTTP 422 Unprocessable Content"},
      {499, "", code::refused, problem, "HTTP 499 <unknown status code>"},
      {500, R"({"detail":"Boom"})", code::network, problem, "HTTP 500 Internal Server Error"},
      {502, "", code::network, problem, "HTTP 502 Bad Gateway"},
      {503, "", code::network, problem, "HTTP 503 Service Unavailable"},
      {301, "", code::network, problem, "HTTP 301 Moved Permanently"},
      {302, "", code::network, problem, "HTTP 302 Found"},
      {307, "", code::network, problem, "HTTP 307 Temporary Redirect"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
    // The Location header goes out with each row, so a client that followed redirects would ask
    // for that path on the 3xx rows and be caught by the check after the loop.
    reply(row.status, row.body, {{"Location", "/elsewhere"}});
    auto r = check_server_response(*client, get("sync/snapshot/"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, row.code);
    EXPECT_EQ(r.error().message, row.message);
    EXPECT_EQ(r.error().detail, row.detail);
  }
  for (auto& req : fake.requests()) EXPECT_NE(req.path, "/elsewhere") << "a redirect was followed";
}

// The reason phrases of the log details are the current standard names.
TEST(ReasonPhrase, StandardNames) {
  // 599 stands for a number without a standard name, which gets the placeholder text instead of an
  // empty one.
  const std::pair<int, std::string_view> names[] = {
      {200, "OK"},
      {203, "Non-Authoritative Information"},
      {400, "Bad Request"},
      {408, "Request Timeout"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Content"},
      {503, "Service Unavailable"},
      {599, "<unknown status code>"},
  };
  for (auto [status, name] : names) EXPECT_EQ(backoffice::reason_phrase(status), name) << status;
}

// These statuses pass without a look at the body. A 304 is a success here, though trying to read a
// record from one fails, as the next test shows.
TEST_F(BackofficeClient, AcceptsSuccessAndNotModifiedUnread) {
  for (int status : {200, 201, 204, 299, 304}) {
    // HTTP allows no body with 204 and 304, so those two are scripted without one.
    reply(status, status == 304 || status == 204 ? "" : R"({"id":1,"name":"a"})");
    auto r = check_server_response(*client, get("sync/snapshot/"));
    ASSERT_TRUE(r.has_value()) << status << " " << r.error().detail;
    EXPECT_EQ(r->status, status);
  }
}

TEST_F(BackofficeClient, ReadsAcceptedAnswersIntoRecords) {
  // The fields come in another order than in Answer and with an unknown one between them; neither
  // may disturb the reading.
  reply(200, R"({"name":"Awa","extra":true,"id":12})");
  auto r = check_server_response(*client, get("sync/snapshot/"));
  ASSERT_TRUE(r);
  auto a = backoffice::read_server_answer<Answer>(*r);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, 12);
  EXPECT_EQ(a->name, "Awa");

  struct Bad {
    int status;
    std::string body;
  };
  // In turn: a missing field, a number sent as text, an empty body, a body that is no JSON, and a
  // 304. All are accepted by the status check and fail when the record is read.
  for (auto& bad : std::vector<Bad>{{200, R"({"name":"Awa"})"}, {200, R"({"id":"12","name":"Awa"})"}, {200, ""},
                                    {200, "<html>"}, {304, ""}}) {
    SCOPED_TRACE(bad.body);
    reply(bad.status, bad.body);
    auto res = check_server_response(*client, get("sync/snapshot/"));
    ASSERT_TRUE(res);
    auto read = backoffice::read_server_answer<Answer>(*res);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, code::network);
    EXPECT_EQ(read.error().message, msg::server_unreadable);
    EXPECT_NE(read.error().detail, "");
    // The detail must explain the failure without giving the server's address.
    EXPECT_EQ(read.error().detail.find(fake.url()), std::string::npos);
  }
  reply(200, "");
  auto empty = check_server_response(*client, get("sync/snapshot/"));
  ASSERT_TRUE(empty);
  // json::Value asks for no particular fields, so this failure can come from the empty body alone.
  EXPECT_FALSE(backoffice::read_server_answer<json::Value>(*empty)) << "an empty body is no JSON value";
}

TEST_F(BackofficeClient, SendsTheFrameOfTheApi) {
  // The base address has a path of its own, "/bo", to show that endpoint() appends to it instead
  // of replacing it.
  auto req = backoffice::post_json(backoffice::endpoint(fake.url() + "/bo", backoffice::path::login),
                                   R"({"activation_code":"EMP-12","email":"awa@example.com"})", "Device tok-9");
  (void)check_server_response(*client, req);
  auto photo = get("/photos/thieb.jpg");
  // get() builds an address under the API, so it is replaced by the plain photo path.
  photo.url = fake.url() + "/photos/thieb.jpg";
  auto got = client->send(photo);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/bo/api/v1/pos/auth/login/");
  EXPECT_EQ(seen[0].body, R"({"activation_code":"EMP-12","email":"awa@example.com"})");
  EXPECT_EQ(seen[0].headers["authorization"], "Device tok-9");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers["user-agent"], "balvo-caisse/0.2.0");
  // libcurl can add an Expect header to a POST by itself and then hold the body back until the
  // server agrees. The API's frame has none.
  EXPECT_FALSE(seen[0].headers.contains("expect"));
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].headers["user-agent"], "balvo-caisse/0.2.0");
  // The photo request was given no token, and the one from the POST before it must not cling to
  // the shared client.
  EXPECT_FALSE(seen[1].headers.contains("authorization"));
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(BackofficeClient, RefusesControlCharactersInHeaders) {
  // Sent as it stands, the line break in the token would begin a header of its own. The request
  // has to fail before anything reaches the server, hence the empty request list below.
  auto req = backoffice::post_json(backoffice::endpoint(fake.url(), backoffice::path::push), "{}", "Device tok\r\nX-Evil: 1");
  auto r = check_server_response(*client, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::network);
  EXPECT_EQ(r.error().message, msg::server_unreachable);
  EXPECT_TRUE(fake.requests().empty());

  EXPECT_TRUE(backoffice::check_header_text("tok-1 \u00e9", "token"));
  // The length 3 is needed for the third text: without it the string would end at the zero byte
  // and hold just "a". U+0085 is a control character beyond ASCII, while the "é" accepted above is
  // an ordinary letter.
  for (const std::string& bad : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "a\u0085b"}) {
    auto c = backoffice::check_header_text(bad, "token");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, msg::server_unreadable);
  }
}

TEST_F(BackofficeClient, NoAnswerIsNetworkWithoutTheAddress) {
  fake::Reply drop;
  drop.endpoint = "sync/snapshot/";
  // The fake closes the connection instead of answering, so there is no status to judge and the
  // failure comes from the transport.
  drop.close = true;
  fake.script(drop);
  auto r = check_server_response(*client, get("sync/snapshot/"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::network);
  EXPECT_EQ(r.error().message, msg::server_unreachable);
  EXPECT_EQ(r.error().detail.find(fake.url()), std::string::npos);

  http::Request bad;
  // The space makes the address invalid, which is reported as CannotBuild and so stays distinct
  // from a server that gave no answer.
  bad.url = "http://127.0.0.1:" + std::to_string(fake.port()) + "/a b";
  auto refused = client->send(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::Failure::CannotBuild);
}

TEST_F(BackofficeClient, HeadersTimeOutIsNoAnswer) {
  fake::Reply hang;
  hang.endpoint = "sync/snapshot/";
  hang.hang = true;
  fake.script(hang);
  auto start = std::chrono::steady_clock::now();
  // Calls send() directly, because check_server_response would turn the failure kind into a code
  // and message.
  auto r = client->send(get("sync/snapshot/"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, http::Failure::NoAnswer);
  // The lower bound shows that the client really waited out its 300 ms header budget; the upper
  // one leaves room for a slow machine.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1500ms);
}

TEST_F(BackofficeClient, SlowHeadersWithinTheirBudgetPass) {
  fake::Reply slow;
  slow.endpoint = "sync/snapshot/";
  slow.delay_ms = 100;
  slow.body = R"({"id":1,"name":"a"})";
  slow.body_delay_ms = 100;  // each part within its own 300 ms
  fake.script(slow);
  auto r = client->send(get("sync/snapshot/"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->body_error);
  EXPECT_EQ(r->body, R"({"id":1,"name":"a"})");
}

TEST_F(BackofficeClient, SlowBodyIsUnreadable) {
  fake::Reply slow;
  slow.endpoint = "sync/snapshot/";
  slow.body = R"({"id":1,"name":"a long enough body"})";
  // Far beyond the 300 ms body budget, while the headers come without delay. The status is
  // therefore known and the call succeeds, with the trouble noted in body_error.
  slow.body_delay_ms = 2000;
  fake.script(slow);
  auto start = std::chrono::steady_clock::now();
  auto r = check_server_response(*client, get("sync/snapshot/"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->body_error);
  // Less than the 2000 ms delay, so the client gave up on the body and did not sit it out.
  EXPECT_LT(took, 1500ms);
  auto read = backoffice::read_server_answer<Answer>(*r);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, msg::server_unreadable);

  // On a refused status a body not read in time counts as null.
  slow.status = 400;
  slow.body = R"({"detail":"Le texte du serveur"})";
  fake.script(slow);
  auto refused = check_server_response(*client, get("sync/snapshot/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, code::refused);
  // The server's text came too late to be used, so the general message takes its place; the status
  // alone still makes it a refusal.
  EXPECT_EQ(refused.error().message, msg::server_problem);
}

// The limit is inclusive: 1001 bytes are too many for a limit of 1000 and pass with a limit of
// 1001. Going over it leaves the status readable and sets body_error.
TEST_F(BackofficeClient, BodyLimitIsABodyError) {
  fake.set_photo("/big", std::string(1001, 'x'));
  http::Request r;
  r.url = fake.url() + "/big";
  r.body_limit = 1000;
  auto got = client->send(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body_error);
  r.body_limit = 1001;
  got = client->send(r);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->body_error);
  EXPECT_EQ(got->body.size(), 1001u);
}

TEST(BackofficeClientConnect, ConnectTimeOutOnAFullBacklog) {
  // A listener that never accepts, its queue filled: further SYNs are dropped.
  test::SilentListener silent;
  // The connect budget is far below the other two, so the time taken tells which of them ended the
  // call.
  auto client = test_client({200ms, 5000ms, 5000ms});
  http::Request r;
  r.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  auto start = std::chrono::steady_clock::now();
  auto got = client->send(r);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, http::Failure::NoAnswer);
  EXPECT_LT(took, 2000ms) << "the connect budget, not the header budget, ended it";
}

// Pins the values of the client the program itself uses, since the other tests run with much
// shorter budgets. Redirects stay off so that a 3xx reaches the status check.
TEST(BackofficeClientConfig, TheTillsClientHasItsBudgets) {
  auto client = backoffice::make_backoffice_client();
  const http::Config& c = client->config();
  EXPECT_EQ(c.timeouts.connect, 6s);
  EXPECT_EQ(c.timeouts.headers, 30s);
  EXPECT_EQ(c.timeouts.body, 30s);
  EXPECT_FALSE(c.follow_redirects);
  EXPECT_EQ(c.user_agent, "balvo-caisse/0.2.0");
}

// The search goes down into each element before the next one and skips whatever is not a text. In
// {"z":"last","a":[null,{"b":"first"}]} key "a" sorts before "z", so the nested "first" wins. An
// empty text counts as found, and nullopt means there was no text at all.
TEST(FirstText, DepthFirstInKeyOrder) {
  using json::Value;
  struct Row {
    const char* json;
    std::optional<std::string> want;
  };
  for (auto& row : std::vector<Row>{{R"("a")", "a"},
                                    {R"(5)", std::nullopt},
                                    {R"(null)", std::nullopt},
                                    {R"([1,[true,"x"],"y"])", "x"},
                                    {R"({"z":"last","a":[null,{"b":"first"}]})", "first"},
                                    {R"({"code":"x","detail":5})", "x"},
                                    {R"({})", std::nullopt},
                                    {R"([""])", ""}}) {
    EXPECT_EQ(backoffice::first_text(Value::parse(row.json)), row.want) << row.json;
  }
}

}  // namespace
}  // namespace caisse
