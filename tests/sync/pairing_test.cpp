// Pairing against the fake back office: the first pairing, refusals that
// change nothing, and pairing again as the same device or another one.
#include "sync/sync_fixture.h"

namespace caisse::test {
namespace {

using Pairing = SyncTest;

// Follows one pairing from the typed address to the stored values and then to the requests on the
// wire, which must be the pairing itself and one snapshot, in that order.
TEST_F(Pairing, FirstPairingStoresIdentitySecretsAndRunsAPass) {
  auto install_id = meta(meta_key::install_id);
  ASSERT_TRUE(install_id);
  // Typed with blanks, capitals in the scheme and two final slashes. The stored address loses the
  // blanks and slashes and keeps the capitals.
  pair_ok("  HTTP://127.0.0.1:" + std::to_string(fake.port()) + "// ");

  EXPECT_EQ(meta(meta_key::server), "HTTP://127.0.0.1:" + std::to_string(fake.port()));
  EXPECT_EQ(meta(meta_key::device_id), "7");
  EXPECT_EQ(meta(meta_key::device_code), "ABC");
  EXPECT_EQ(meta(meta_key::device_label), "« Caisse 1 » (Boutique)");
  EXPECT_EQ(meta(meta_key::revoked), "0");
  EXPECT_EQ(meta(meta_key::next_seq), "1");
  EXPECT_EQ(meta(meta_key::next_number), "1");
  EXPECT_EQ(meta(meta_key::last_sync), std::to_string(TEST_START_MS));
  EXPECT_EQ(secret(SECRET_DEVICE_TOKEN), "tok-1");
  EXPECT_EQ(secret(SECRET_PEPPER), "pep-test");
  EXPECT_EQ(*t.notified, 1);

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u) << "the pairing, no push, one snapshot";
  EXPECT_EQ(seen[0].path, "/api/v1/pos/devices/pair/");
  // Compared as a whole text, so the order of the keys counts too. The name is empty as long as
  // COMPUTERNAME is not set.
  EXPECT_EQ(seen[0].body, R"({"app_version":"0.2.0","code":"K7Q2","install_id":")" + *install_id + R"(","name":""})");
  // There is no token before the pairing is answered; the snapshot request below already carries
  // the new one.
  EXPECT_FALSE(seen[0].headers.contains("authorization"));
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/api/v1/pos/sync/snapshot/");
  EXPECT_EQ(seen[1].headers["authorization"], "Device tok-1");
  // A first snapshot has no earlier version to compare with, so it is asked for without a
  // condition.
  EXPECT_FALSE(seen[1].headers.contains("if-none-match"));
  for (auto& r : seen) EXPECT_EQ(r.headers["user-agent"], "balvo-caisse/0.2.0");
}

TEST_F(Pairing, SendsTheComputerName) {
  setenv("COMPUTERNAME", "CAISSE-01", 1);
  pair_ok();
  // Removed again because the environment belongs to the whole process, and the first test expects
  // an empty name.
  unsetenv("COMPUTERNAME");
  EXPECT_NE(fake.requests().at(0).body.find(R"("name":"CAISSE-01")"), std::string::npos);
}

TEST_F(Pairing, RefusalsChangeNothing) {
  const std::string problem(msg::server_problem), unreadable(msg::server_unreadable);
  struct Row {
    int status;
    std::string body;
    std::string_view code;
    std::string message;
  };
  // The part shared by the nearly good answers. It lacks device_id and applied_seq, so that a row
  // can leave one out or give it the wrong type while the rest stays valid. The last row writes
  // its answer in full, with a line break in the token.
  const std::string ok_but = R"("token":"tok-9","pepper":"p","code":"ABC","register":"Caisse 1","company":"Boutique")";
  std::vector<Row> rows = {
      {400, R"({"code":"invalid_code","detail":"Code inconnu ou expiré."})", code::refused, "Code inconnu ou expiré."},
      {426, "", code::too_old, std::string(msg::too_old)},
      {429, "", code::network, std::string(msg::too_many_tries)},
      {500, "", code::network, problem},
      {302, "", code::network, problem},
      {499, "", code::refused, problem},
      {200, "<html>Bonjour</html>", code::network, unreadable},
      {200, "{\"device_id\":7," + ok_but + "}", code::network, unreadable},                      // no applied_seq
      {200, "{\"device_id\":\"7\"," + ok_but + ",\"applied_seq\":0}", code::network, unreadable},  // a text id
      {200, R"({"device_id":7,"token":"tok\r\nX: 1","pepper":"p","code":"ABC","register":"R","company":"C","applied_seq":0})",
       code::network, unreadable},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
    // Each row scripts its own answer and starts from an unpaired till, which holds only because
    // the refusal before it stored nothing.
    script("devices/pair/", row.status, row.body);
    auto r = pair(state(), fake.url(), "K7Q2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, row.code);
    EXPECT_EQ(r.error().message, row.message);
  }
  // The fake's own refusal of an unknown code.
  auto unknown = pair(state(), fake.url(), "NOPE");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Code inconnu ou expiré.");

  // After all the refusals together the till must look as if it had not been paired: no identity,
  // no secrets, no notification and no pass.
  for (auto key : {meta_key::server, meta_key::device_id, meta_key::device_code, meta_key::device_label,
                   meta_key::revoked, meta_key::next_seq})
    EXPECT_FALSE(meta(key)) << key;
  EXPECT_FALSE(secret(SECRET_DEVICE_TOKEN));
  EXPECT_FALSE(secret(SECRET_PEPPER));
  EXPECT_EQ(*t.notified, 0);
  EXPECT_EQ(fake.requests_to("sync/snapshot/").size(), 0u);
}

TEST_F(Pairing, APairedTillRefusesAfterCheckingTheAddress) {
  pair_ok();
  fake.clear_requests();
  // None of these values counts as revoked, not even an empty or unknown one, so the till still
  // refuses to pair again. The tests below use "1" for a revoked till.
  for (std::string revoked : {"0", "", "x"}) {
    set_meta(meta_key::revoked, revoked);
    auto r = pair(state(), fake.url(), "K7Q2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::paired);
    EXPECT_EQ(r.error().message, msg::paired);
  }
  // The till is still paired here, yet the answer is about the address, which shows that the
  // address is checked first. Neither refusal sends a request.
  auto bad = pair(state(), "ftp://bo.example.com", "K7Q2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, msg::server_https);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Pairing, ALostTokenDoesNotLockTheTillOut) {
  pair_ok();
  // The stored identity stays and the device is not marked as revoked, but the token is gone. Such
  // a till could not talk to the server, so pairing must be open to it again.
  t.secrets->entries.clear();
  pair_ok();
  EXPECT_EQ(secret(SECRET_DEVICE_TOKEN), "tok-2");
}

TEST_F(Pairing, SameDeviceKeepsItsDataAndRaisesCountersOnlyWhenBehind) {
  pair_ok();
  add_events(3);
  struct Row {
    std::string next_seq, next_number, want_seq, want_number;
  };
  // The server has applied 119, so the next sequence number must be at least 120. A till at 120 is
  // level and keeps both counters, 57 included. At 119 or 80 it is behind, and both counters
  // become 120, even a next_number that stood at 300.
  for (auto& row : std::vector<Row>{{"120", "57", "120", "57"}, {"119", "57", "120", "120"}, {"80", "300", "120", "120"}}) {
    SCOPED_TRACE(row.next_seq);
    set_meta(meta_key::revoked, "1");
    set_meta(meta_key::next_seq, row.next_seq);
    set_meta(meta_key::next_number, row.next_number);
    script("devices/pair/", 200,
           R"({"device_id":7,"token":"tok-same","pepper":"pep-2","code":"ABC","register":"Caisse 1","company":"Boutique","applied_seq":119})");
    (void)pair(state(), fake.url(), "K7Q2");  // the pass after it is refused: the fake never issued "tok-same"
    EXPECT_EQ(meta(meta_key::next_seq), row.want_seq);
    EXPECT_EQ(meta(meta_key::next_number), row.want_number);
    EXPECT_EQ(secret(SECRET_DEVICE_TOKEN), "tok-same");
    // The three waiting events belong to the same device and must outlast each new pairing.
    EXPECT_EQ(events().size(), 3u);
  }
}

TEST_F(Pairing, AnotherDeviceWithPendingEventsIsRefused) {
  pair_ok();
  add_events(3);
  // Marked as revoked so that the paired refusal does not come first and the check on waiting
  // events is reached.
  set_meta(meta_key::revoked, "1");
  auto before_token = secret(SECRET_DEVICE_TOKEN);
  // This code belongs to the fake's second device. Accepting it would leave three events of the
  // first device without an owner, so identity, token and events must all stay as they were.
  auto r = pair(state(), fake.url(), "Z9X8");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::pending);
  EXPECT_EQ(r.error().message,
            "3 opérations attendent encore d'être envoyées pour « Caisse 1 » (Boutique). Demandez un code pour cette "
            "caisse-là, pas pour une autre.");
  EXPECT_EQ(meta(meta_key::device_id), "7");
  EXPECT_EQ(meta(meta_key::revoked), "1");
  EXPECT_EQ(secret(SECRET_DEVICE_TOKEN), before_token);
  EXPECT_EQ(events().size(), 3u);

  // The same address in another letter case is another device too.
  auto other_case = pair(state(), "HTTP://127.0.0.1:" + std::to_string(fake.port()), "K7Q2");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().code, code::pending);
}

TEST_F(Pairing, AnotherDeviceWithNothingPendingEmptiesTheData) {
  pair_ok();
  add_event();
  ASSERT_TRUE(sync_now(state()));  // the event is confirmed: nothing waits
  // The printer setting and install_id belong to the till and not to the device, so they must
  // survive the emptying, while both counters go back to 1 and the sent event disappears.
  set_meta(meta_key::printer, R"({"kind":"network"})");
  auto install_id = meta(meta_key::install_id);
  set_meta(meta_key::revoked, "1");
  auto r = pair(state(), fake.url(), "Z9X8");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(meta(meta_key::device_id), "8");
  EXPECT_EQ(meta(meta_key::device_code), "XYZ");
  EXPECT_EQ(meta(meta_key::device_label), "« Caisse 2 » (Boutique)");
  EXPECT_EQ(meta(meta_key::next_seq), "1");
  EXPECT_EQ(meta(meta_key::next_number), "1");
  EXPECT_EQ(meta(meta_key::printer), R"({"kind":"network"})");
  EXPECT_EQ(meta(meta_key::install_id), install_id);
  EXPECT_TRUE(events().empty());
}

TEST_F(Pairing, AFailedFirstPassIsTheAnswerButThePairingStays) {
  // The pairing request itself succeeds; it is the snapshot after it that fails.
  script("sync/snapshot/", 500);
  auto r = pair(state(), fake.url(), "K7Q2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::server_problem);
  EXPECT_EQ(meta(meta_key::device_code), "ABC");
  // The notification is still due, since the stored identity has changed even though the caller
  // gets an error.
  EXPECT_EQ(*t.notified, 1);
}

}  // namespace
}  // namespace caisse::test
