// The journey of a new till, end to end, through the two real programs: the
// test host (the till's core and command table behind HTTP) and the fake back
// office with its sample restaurant, each a child process on 127.0.0.1 with a
// free port and a data folder of its own.
//
// Pairing, online sign-in and PIN choice for the manager and the cashier, PIN
// sign-in, opening the register, a cash sale with change, a card sale, a
// cancellation approved by the manager with restock, closing with a counted
// amount and the Z report; then every operation as the back office received
// it, compared byte for byte with the till's send queue; then the back office
// revokes the device.
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "platform/random.h"
#include "support/local_http.h"
#include "support/store_fixture.h"
#include "support/tool_process.h"

namespace caisse {
namespace {

using namespace std::chrono_literals;
using Ordered = nlohmann::ordered_json;  // keeps the keys in the order of the text
using Json = nlohmann::json;

const std::string kRevokedMessage =
    "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau. Vos ventes sont gardées.";
const std::string kRevokedSelling = "Ce poste n'est plus autorisé par BALVO : reliez-le de nouveau.";

std::filesystem::path tool(const char* name) { return std::filesystem::path(CAISSE_BINARY_DIR) / name; }

std::vector<std::string> keys_of(const Ordered& object) {
  std::vector<std::string> keys;
  for (auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// Every object of the tree has its keys in byte order.
bool keys_in_byte_order(const Ordered& v) {
  if (v.is_object()) {
    auto keys = keys_of(v);
    if (!std::is_sorted(keys.begin(), keys.end())) return false;
    for (auto& [k, child] : v.items())
      if (!keys_in_byte_order(child)) return false;
  } else if (v.is_array()) {
    for (auto& child : v)
      if (!keys_in_byte_order(child)) return false;
  }
  return true;
}

// A fresh sale uuid, as the payment dialog makes one.
std::string new_sale_uuid() { return new_uuid().value(); }

bool is_uuid_v4(const std::string& s) {
  static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, uuid);
}

bool is_local_time(const std::string& s) {
  static const std::regex rfc3339(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
  return std::regex_match(s, rfc3339);
}

// The test host and the fake back office, started for one test and stopped
// (SIGTERM, reaped) when it ends, whatever happened.
class TillJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "till");
    auto bo = test::ToolProcess::start(tool("fake-backoffice"), {"--port", "0"}, dir_ / "fake-backoffice.err");
    ASSERT_TRUE(bo) << bo.error();
    backoffice_ = std::move(*bo);
    auto host = test::ToolProcess::start(tool("caisse-harness"),
                                         {"--data", (dir_ / "till").string(), "--port", "0"}, dir_ / "harness.err");
    ASSERT_TRUE(host) << host.error();
    harness_ = std::move(*host);
    till_http_ = std::make_unique<test::LocalHttp>(harness_->port());
    bo_http_ = std::make_unique<test::LocalHttp>(backoffice_->port());
  }

  // The envelope of a command: {"ok":…,"value"|"error":…}.
  Json invoke(const std::string& name, const Json& args = Json::object()) {
    auto reply = till_http_->post("/__invoke/" + name, args.dump());
    if (!reply) return Json{{"transport", reply.error()}};
    if (reply->status != 200) return Json{{"transport", "HTTP " + std::to_string(reply->status)}};
    return Json::parse(reply->body, nullptr, false);
  }
  // The value of a command that must succeed (a failure is reported and gives null).
  Json ok(const std::string& name, const Json& args = Json::object()) {
    Json env = invoke(name, args);
    if (env.value("ok", false) != true) {
      ADD_FAILURE() << name << " " << args.dump() << " answered " << env.dump();
      return nullptr;
    }
    return env["value"];
  }
  // The error object of a command that must fail.
  Json refused(const std::string& name, const Json& args = Json::object()) {
    Json env = invoke(name, args);
    if (env.value("ok", true) != false || !env["error"].is_object()) {
      ADD_FAILURE() << name << " " << args.dump() << " answered " << env.dump();
      return Json::object();
    }
    return env["error"];
  }
  Json state() { return ok("state"); }

  Json backoffice_requests() {
    auto reply = bo_http_->get("/__requests");
    if (!reply) return Json::array();
    return Json::parse(reply->body);
  }

  test::TempDir dir_;
  std::unique_ptr<test::ToolProcess> backoffice_;
  std::unique_ptr<test::ToolProcess> harness_;
  std::unique_ptr<test::LocalHttp> till_http_;
  std::unique_ptr<test::LocalHttp> bo_http_;
};

Json cart_line(std::int64_t product, const char* quantity, std::vector<std::int64_t> options = {},
               std::optional<std::int64_t> formula = std::nullopt) {
  Json line{{"product_id", product}, {"quantity", quantity}};
  if (!options.empty()) line["options"] = options;
  if (formula) line["formula_id"] = *formula;
  return line;
}

Json manager(std::int64_t id, const char* pin, const char* reason) {
  return Json{{"membership_id", id}, {"pin", pin}, {"reason", reason}};
}

TEST_F(TillJourney, NewTillPairsSellsClosesIsConfirmedThenRevoked) {
  // --- A fresh till: nothing paired, nothing to sell with.
  Json fresh = state();
  EXPECT_EQ(fresh["paired"], false);
  EXPECT_EQ(fresh["device"], nullptr);
  EXPECT_EQ(fresh["selling"]["allowed"], false);

  // --- Pairing with the device code; the first sync pass brings the staff.
  EXPECT_EQ(ok("pair", {{"server", backoffice_->url()}, {"code", "K7Q2"}}), nullptr);
  Json paired = state();
  EXPECT_EQ(paired["paired"], true);
  EXPECT_EQ(paired["revoked"], false);
  EXPECT_EQ(paired["server"], backoffice_->url());
  EXPECT_EQ(paired["device"], Json({{"code", "ABC"}, {"register", "Caisse 1"}}));
  EXPECT_EQ(paired["company"]["name"], "Boutique");
  EXPECT_EQ(paired["user"], nullptr);
  Json staff = ok("staff");
  ASSERT_EQ(staff.size(), 2u) << staff.dump();
  EXPECT_EQ(staff[0]["first_name"], "Awa");
  EXPECT_EQ(staff[0]["has_pin"], false);

  // --- The manager and the cashier sign in online and choose their PINs.
  EXPECT_EQ(ok("login_online", {{"email", "awa@example.com"}, {"employeeCode", "EMP-12"}}), "Awa");
  EXPECT_EQ(ok("choose_pin", {{"pin", "123456"}}), nullptr);
  EXPECT_EQ(state()["user"]["membership_id"], 12) << "choosing the PIN signs the member in";
  EXPECT_EQ(ok("logout"), nullptr);
  EXPECT_EQ(ok("login_online", {{"email", " moussa@example.com "}, {"employeeCode", "EMP-13"}}), "Moussa");
  EXPECT_EQ(ok("choose_pin", {{"pin", "654321"}}), nullptr);
  EXPECT_EQ(ok("logout"), nullptr);
  EXPECT_EQ(state()["user"], nullptr);
  staff = ok("staff");
  EXPECT_EQ(staff[0]["has_pin"], true) << staff.dump();
  EXPECT_EQ(staff[1]["has_pin"], true) << staff.dump();

  // --- The cashier signs in with the PIN.
  Json wrong = refused("login_pin", {{"membershipId", 13}, {"pin", "111111"}});
  EXPECT_EQ(wrong["code"], "pin");
  EXPECT_EQ(wrong["message"], "PIN incorrect. Encore 4 essais.");
  EXPECT_EQ(ok("login_pin", {{"membershipId", 13}, {"pin", "654321"}}), nullptr);
  Json signed_in = state();
  EXPECT_EQ(signed_in["user"], Json({{"membership_id", 13}, {"first_name", "Moussa"}, {"role", "cashier"},
                                     {"can_correct", false}, {"id_changed", false}}));
  EXPECT_EQ(signed_in["selling"]["allowed"], true);

  // --- Opening the register with a float.
  EXPECT_EQ(refused("checkout", {{"uuid", new_sale_uuid()},
                                 {"cart", Json::array({cart_line(6, "1")})},
                                 {"payment", {{"method", "cash"}, {"shown_total", "500"}}}})["code"],
            "no_session");
  EXPECT_EQ(ok("open_register", {{"openingFloat", "10000"}}), nullptr);
  Json session = state()["session"];
  ASSERT_TRUE(session.is_object()) << session.dump();
  const std::string session_uuid = session["uuid"];
  EXPECT_TRUE(is_uuid_v4(session_uuid)) << session_uuid;
  EXPECT_EQ(session["opened_by"], "Moussa");
  EXPECT_EQ(session["opening_float"], "10000");
  EXPECT_EQ(session["closed_at"], nullptr);

  // --- A cash sale with change: two bottles of bissap and a dish with a drink.
  Json cash_cart = Json::array({cart_line(3, "2"), cart_line(1, "1", {100})});
  Json quoted = ok("quote", {{"cart", cash_cart}});
  EXPECT_EQ(quoted["total"], "4800") << quoted.dump();
  const std::string cash_uuid = new_sale_uuid();
  Json cash_sale = ok("checkout", {{"uuid", cash_uuid},
                                   {"cart", cash_cart},
                                   {"payment", {{"method", "cash"}, {"cash_received", "5000"}, {"shown_total", "4800"}}}});
  EXPECT_EQ(cash_sale["number"], "ABC-000001");
  EXPECT_EQ(cash_sale["total"], "4800");
  EXPECT_EQ(cash_sale["cash_received"], "5000");
  EXPECT_EQ(cash_sale["change"], "200");
  EXPECT_EQ(cash_sale["payment_label"], "Espèces");
  EXPECT_EQ(cash_sale["cashier"], "Moussa");
  ASSERT_EQ(cash_sale["lines"].size(), 2u);
  EXPECT_EQ(cash_sale["lines"][1]["label"], "Thiéboudienne (Bissap 33 cl)");
  EXPECT_EQ(state()["last_sale"]["uuid"], cash_uuid);

  // --- A card sale, while the page listens to the core's events.
  const std::string card_uuid = new_sale_uuid();
  Json card_cart = Json::array({cart_line(2, "1", {111}), cart_line(8, "1", {}, 20)});
  {
    test::EventStream events(harness_->port(), "/__events", "caisse");
    ASSERT_TRUE(events.wait_connected(5s));
    int before = events.count();
    Json card_sale = ok("checkout", {{"uuid", card_uuid},
                                     {"cart", card_cart},
                                     {"payment", {{"method", "card"}, {"cash_received", "9000"}, {"shown_total", "4200"}}}});
    EXPECT_EQ(card_sale["number"], "ABC-000002");
    EXPECT_EQ(card_sale["payment_label"], "Carte bancaire");
    EXPECT_EQ(card_sale["cash_received"], nullptr) << "cash received is dropped for a card";
    EXPECT_EQ(card_sale["change"], nullptr);
    EXPECT_EQ(card_sale["lines"][1]["label"], "Beignets (Sachet de 12)");
    EXPECT_TRUE(events.wait_beyond(before, 10s)) << "no \"caisse\" event after the checkout";
  }
  // The page retries with the same uuid: the same sale, not a second one.
  Json retried = ok("checkout", {{"uuid", card_uuid},
                                 {"cart", card_cart},
                                 {"payment", {{"method", "card"}, {"shown_total", "4200"}}}});
  EXPECT_EQ(retried["number"], "ABC-000002");

  // --- A third sale, cancelled with the manager's PIN, its bottles restocked.
  const std::string cancelled_uuid = new_sale_uuid();
  ok("checkout", {{"uuid", cancelled_uuid},
                  {"cart", Json::array({cart_line(3, "3")})},
                  {"payment", {{"method", "cash"}, {"cash_received", "2000"}, {"shown_total", "1500"}}}});
  Json not_manager =
      refused("cancel_sale", {{"uuid", cancelled_uuid}, {"manager", manager(13, "654321", "Erreur de saisie")}, {"restock", true}});
  EXPECT_EQ(not_manager, Json({{"code", "manager"}, {"message", "Il faut le PIN d'un responsable."}}));
  Json cancelled =
      ok("cancel_sale", {{"uuid", cancelled_uuid}, {"manager", manager(12, "123456", "Erreur de saisie")}, {"restock", true}});
  EXPECT_EQ(cancelled["cancelled"], true);
  EXPECT_EQ(cancelled["correction"], "Annulée par Awa : Erreur de saisie");
  Json listed = ok("sales");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["uuid"], cancelled_uuid) << "newest first";

  // --- Closing with a counted amount 100 below what the drawer should hold.
  Json closed = ok("close_register", {{"counted", "14700"}});
  const Json expected_totals = {
      {"methods", Json::array({Json{{"method", "cash"}, {"label", "Espèces"}, {"count", 1}, {"total", "4800"}},
                               Json{{"method", "card"}, {"label", "Carte bancaire"}, {"count", 1}, {"total", "4200"}}})},
      {"count", 2},
      {"total", "9000"},
      {"cancelled_count", 1},
      {"cancelled_total", "1500"},
      {"opening_float", "10000"},
      {"expected_cash", "14800"}};
  EXPECT_EQ(closed["totals"], expected_totals) << closed.dump();
  EXPECT_EQ(closed["difference"], "-100");
  EXPECT_EQ(closed["session"]["uuid"], session_uuid);
  EXPECT_EQ(closed["session"]["counted"], "14700");
  EXPECT_EQ(closed["session"]["closed_by"], "Moussa");
  EXPECT_EQ(closed["final"], false) << "the back office has not confirmed the closing yet";
  EXPECT_EQ(state()["session"], nullptr);
  EXPECT_EQ(state()["last_sale"], nullptr);

  // --- One more pass: everything is sent, and the back office holds the whole session.
  EXPECT_EQ(ok("sync_now"), nullptr);
  Json synced = state();
  EXPECT_EQ(synced["sync"]["pending"], 0);
  EXPECT_EQ(synced["sync"]["quarantined"], 0);
  EXPECT_EQ(synced["sync"]["status"], "online");
  EXPECT_EQ(synced["sync"]["problem"], "");
  Json z = ok("z", {{"session", session_uuid}});
  EXPECT_EQ(z["totals"], expected_totals);
  EXPECT_EQ(z["difference"], "-100");
  EXPECT_EQ(z["final"], true) << z.dump();
  Json recent = ok("recent_z");
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0], z);

  // --- What the back office received: each push and each event in it.
  std::string token;
  {
    Json secrets = Json::parse(test::read_file(dir_ / "till" / "test-secrets.json"));
    token = secrets.value("device-token.BALVO Caisse", "");
  }
  std::map<std::int64_t, std::string> pushed;  // seq -> event text as sent
  std::vector<std::int64_t> order;
  for (auto& r : backoffice_requests()) {
    if (r["path"] != "/api/v1/pos/sync/push/") continue;
    SCOPED_TRACE(r["body"].get<std::string>());
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["headers"]["authorization"], "Device " + token);
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
    EXPECT_EQ(r["headers"]["user-agent"], "balvo-caisse/0.2.0");
    const std::string body = r["body"];
    Ordered push = Ordered::parse(body);
    // Compact, keys in byte order: then each event's text in the body is its dump.
    ASSERT_EQ(push.dump(), body);
    EXPECT_EQ(keys_of(push), (std::vector<std::string>{"app_version", "device_time", "events", "protocol"}));
    EXPECT_EQ(push["app_version"], "0.2.0");
    EXPECT_EQ(push["protocol"], 1);
    EXPECT_TRUE(is_local_time(push["device_time"].get<std::string>())) << push["device_time"];
    for (auto& e : push["events"]) {
      std::int64_t seq = e["seq"];
      order.push_back(seq);
      pushed.emplace(seq, e.dump());
    }
  }
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6})) << "each event sent once, in seq order";

  const std::vector<std::string> envelope_keys{"data", "occurred_at", "seq", "type", "uuid"};
  const std::vector<std::string> line_keys{"formula_count", "formula_id", "formula_name", "options",    "product_id",
                                           "product_name",  "quantity",   "stock_exits",  "subtotal", "unit_price"};
  auto event = [&](std::int64_t seq) {
    auto it = pushed.find(seq);
    return it == pushed.end() ? Ordered::object() : Ordered::parse(it->second);
  };
  for (auto& [seq, text] : pushed) {
    Ordered e = Ordered::parse(text);
    EXPECT_EQ(keys_of(e), envelope_keys) << text;
    EXPECT_TRUE(keys_in_byte_order(e)) << text;
    EXPECT_TRUE(is_local_time(e["occurred_at"].get<std::string>())) << text;
    EXPECT_TRUE(is_uuid_v4(e["uuid"].get<std::string>())) << text;
  }

  Ordered open = event(1);
  EXPECT_EQ(open["type"], "session_open");
  EXPECT_EQ(open["occurred_at"].get<std::string>(), session["opened_at"].get<std::string>());
  EXPECT_EQ(open["data"].dump(),
            R"({"membership_id":13,"opening_float":"10000","session":")" + session_uuid + R"("})");

  Ordered sale1 = event(2);
  EXPECT_EQ(sale1["type"], "sale");
  EXPECT_EQ(sale1["uuid"], cash_uuid) << "a sale's event has the sale's uuid";
  EXPECT_EQ(sale1["occurred_at"].get<std::string>(), cash_sale["occurred_at"].get<std::string>());
  EXPECT_EQ(keys_of(sale1["data"]),
            (std::vector<std::string>{"lines", "membership_id", "number", "payment_method", "session", "total"}))
      << "neither the cashier's name nor the cash received is sent";
  EXPECT_EQ(sale1["data"]["membership_id"], 13);
  EXPECT_EQ(sale1["data"]["number"], "ABC-000001");
  EXPECT_EQ(sale1["data"]["payment_method"], "cash");
  EXPECT_EQ(sale1["data"]["session"], session_uuid);
  EXPECT_EQ(sale1["data"]["total"], "4800");
  ASSERT_EQ(sale1["data"]["lines"].size(), 2u);
  for (auto& line : sale1["data"]["lines"]) EXPECT_EQ(keys_of(line), line_keys);
  EXPECT_EQ(sale1["data"]["lines"][0].dump(),
            R"({"formula_count":0,"formula_id":null,"formula_name":"","options":[],"product_id":3,)"
            R"("product_name":"Bissap 33 cl","quantity":"2","stock_exits":[{"product_id":3,"quantity":"2"}],)"
            R"("subtotal":"1000","unit_price":"500"})");
  EXPECT_EQ(sale1["data"]["lines"][1].dump(),
            R"({"formula_count":0,"formula_id":null,"formula_name":"",)"
            R"("options":[{"extra_price":"300","group":"Boisson","name":"Bissap 33 cl","option_id":100}],)"
            R"("product_id":1,"product_name":"Thiéboudienne","quantity":"1",)"
            R"("stock_exits":[{"product_id":3,"quantity":"1"},{"product_id":5,"quantity":"1"}],)"
            R"("subtotal":"3800","unit_price":"3800"})");

  Ordered sale2 = event(3);
  EXPECT_EQ(sale2["type"], "sale");
  EXPECT_EQ(sale2["uuid"], card_uuid);
  EXPECT_EQ(sale2["data"]["payment_method"], "card");
  EXPECT_EQ(sale2["data"]["total"], "4200");
  EXPECT_EQ(sale2["data"]["number"], "ABC-000002");
  ASSERT_EQ(sale2["data"]["lines"].size(), 2u);
  EXPECT_EQ(sale2["data"]["lines"][1].dump(),
            R"({"formula_count":1,"formula_id":20,"formula_name":"Sachet de 12","options":[],"product_id":8,)"
            R"("product_name":"Beignets","quantity":"12","stock_exits":[],"subtotal":"1000","unit_price":null})");

  Ordered sale3 = event(4);
  EXPECT_EQ(sale3["type"], "sale");
  EXPECT_EQ(sale3["uuid"], cancelled_uuid);
  EXPECT_EQ(sale3["data"]["total"], "1500");

  Ordered cancel = event(5);
  EXPECT_EQ(cancel["type"], "sale_cancel");
  EXPECT_NE(cancel["uuid"], cancelled_uuid) << "a cancellation is an event of its own";
  EXPECT_EQ(cancel["data"].dump(), R"({"membership_id":12,"reason":"Erreur de saisie","restock":true,"sale":")" +
                                       cancelled_uuid + R"("})")
      << "the approver is the manager, not the cashier";

  Ordered close = event(6);
  EXPECT_EQ(close["type"], "session_close");
  EXPECT_EQ(close["occurred_at"].get<std::string>(), closed["session"]["closed_at"].get<std::string>());
  EXPECT_EQ(close["data"].dump(), R"({"counted":"14700","expected":"14800","membership_id":13,"session":")" +
                                      session_uuid + R"("})");

  // --- The back office revokes the device on its next answer.
  // Nothing is pending, so the next request is the snapshot's. (The worker
  // sleeps 30 s after its last success: this pass is the command's.)
  Json revoke = Json::array();
  for (const char* endpoint : {"sync/push/", "sync/snapshot/"})
    revoke.push_back(Json{{"endpoint", endpoint}, {"status", 401}, {"body", {{"code", "device_revoked"}}}});
  ASSERT_TRUE(bo_http_->post("/__script", revoke.dump()));
  Json revoked = refused("sync_now");
  EXPECT_EQ(revoked, Json({{"code", "device_revoked"}, {"message", kRevokedMessage}}));
  Json stopped = state();
  EXPECT_EQ(stopped["revoked"], true);
  EXPECT_EQ(stopped["paired"], true);
  EXPECT_EQ(stopped["sync"]["status"], "stopped");
  EXPECT_EQ(stopped["sync"]["problem"], kRevokedMessage);
  EXPECT_EQ(stopped["selling"]["allowed"], false);
  EXPECT_EQ(stopped["selling"]["message"], kRevokedSelling);
  Json blocked = refused("checkout", {{"uuid", new_sale_uuid()},
                                      {"cart", Json::array({cart_line(6, "1")})},
                                      {"payment", {{"method", "cash"}, {"shown_total", "500"}}}});
  EXPECT_EQ(blocked, Json({{"code", "cannot_sell"}, {"message", kRevokedSelling}}));
  EXPECT_NE(test::read_file(dir_ / "till" / "caisse.log").find("synchronisation : device_revoked (HTTP 401 Unauthorized)"),
            std::string::npos);

  // --- Paired again to the same device: a new token, the sales kept.
  EXPECT_EQ(ok("pair", {{"server", backoffice_->url()}, {"code", "K7Q2"}}), nullptr);
  Json repaired = state();
  EXPECT_EQ(repaired["revoked"], false);
  EXPECT_EQ(repaired["sync"]["status"], "online");
  EXPECT_EQ(ok("recent_z"), recent) << "the closed session is still there";

  // --- The till stops cleanly; its send queue holds exactly what was sent.
  int status = harness_->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  Json secrets = Json::parse(test::read_file(dir_ / "till" / "test-secrets.json"));
  auto db = open_database(dir_ / "till" / "caisse.db", secrets.value("db-key.BALVO Caisse", ""));
  ASSERT_TRUE(db) << db.error().detail;
  auto rows = db->prepare("SELECT seq, uuid, type, session, payload, stock_delta, state FROM events ORDER BY seq");
  ASSERT_TRUE(rows);
  std::vector<std::string> types, deltas;
  while (rows->step().value_or(false)) {
    std::int64_t seq = rows->i64(0).value_or(-1);
    SCOPED_TRACE("seq " + std::to_string(seq));
    std::string payload = rows->text(4).value_or("");
    EXPECT_EQ(pushed[seq], payload) << "the payload went out byte for byte as stored";
    EXPECT_EQ(rows->text(1).value_or(""), Ordered::parse(payload)["uuid"].get<std::string>());
    EXPECT_EQ(rows->text(3).value_or(""), session_uuid);
    EXPECT_EQ(rows->text(6).value_or(""), "confirmed");
    types.push_back(rows->text(2).value_or(""));
    deltas.push_back(rows->text(5).value_or(""));
  }
  EXPECT_EQ(types, (std::vector<std::string>{"session_open", "sale", "sale", "sale", "sale_cancel", "session_close"}));
  EXPECT_EQ(deltas, (std::vector<std::string>{"{}", R"({"3":"3","5":"1"})", "{}", R"({"3":"3"})", R"({"3":"-3"})", "{}"}))
      << "the cancellation puts the three bottles back";
}

}  // namespace
}  // namespace caisse
