// A till over a temporary folder (real SQLCipher file, in-memory secrets,
// manual clock) talking to the fake back office on 127.0.0.1 with short
// time-outs.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/events.h"
#include "db/meta.h"
#include "db/snapshot.h"
#include "lib/app_state.h"
#include "support/fake_backoffice.h"
#include "support/store_fixture.h"
#include "sync/backoffice.h"
#include "sync/http.h"
#include "sync/pairing.h"
#include "sync/sync_pass.h"

namespace caisse::test {

// events() fills these by position, so the order here must match the SELECT there; swapping two of
// the text fields would still compile.
struct EventRow {
  std::int64_t seq = 0;
  std::string uuid;
  std::string payload;
  std::string state;
  std::string error;
};

// SetUp leaves the till unpaired, so a test that wants a sync calls pair_ok first. Each database
// helper takes the db guard for its own call; tests that take one themselves keep it in a small
// block.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("COMPUTERNAME");
    ASSERT_TRUE(fake.start(0));
    t = open_test_state(dir.path());
    http::Config c;
    using namespace std::chrono_literals;
    c.timeouts = {1000ms, 2000ms, 2000ms};  // nothing here waits on a time-out
    // Comes after open_test_state, which creates the state this client is put into.
    t.state->backoffice = std::shared_ptr<HttpClient>(http::make_curl_client(backoffice::set_user_agent(c)));
  }
  AppState& state() { return *t.state; }

  // Unwraps only the outer result. The optional is passed on, so a test can wait for a key to
  // appear.
  std::optional<std::string> meta(std::string_view key) {
    auto db = state().db.lock();
    return meta_get(*db, key).value();
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto db = state().db.lock();
    ASSERT_TRUE(meta_set(*db, key, value));
  }
  // Replaces the stored snapshot, in a transaction as the pull does.
  void store(const Snapshot& s) {
    auto db = state().db.lock();
    auto tx = Tx::begin(*db).value();
    // A failed ASSERT returns from this helper before the commit, but the calling test goes on.
    ASSERT_TRUE(store_snapshot(tx.db(), s));
    ASSERT_TRUE(tx.commit());
  }
  std::optional<std::string> secret(std::string_view name) { return t.secrets->get(name).value(); }

  // Pairing itself pulls a snapshot, hence the clear_requests in tests that count requests
  // afterwards.
  void pair_ok(const std::string& server = "") {
    auto r = pair(state(), server.empty() ? fake.url() : server, "K7Q2");
    ASSERT_TRUE(r) << r.error().code << " " << r.error().message << " / " << r.error().detail;
  }

  // A "sale" event of a session, as the selling handlers append them.
  std::string add_event(std::string session = "s-1", std::int64_t total = 1500, std::string type = "sale") {
    // Counts across all tests of the process, so no two events share a uuid; the first ends in
    // 000000000001.
    static int n = 0;
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", ++n);
    NewEvent e;
    e.uuid = uuid;
    e.type = type;
    e.session = session;
    e.occurred_at = "2026-03-14T09:26:53.589+00:00";
    // The note mixes characters JSON must escape with one outside ASCII, so byte comparisons cover
    // escaping too.
    e.data = json::Value{{"session", session}, {"total", std::to_string(total)}, {"note", "é\"\\/\u0001"}};
    auto db = state().db.lock();
    auto seq = append_event(*db, e);
    EXPECT_TRUE(seq) << seq.error().detail;
    return uuid;
  }
  void add_events(int n) {
    for (int i = 0; i < n; ++i) add_event();
  }

  std::vector<EventRow> events() {
    std::vector<EventRow> out;
    auto db = state().db.lock();
    auto st = db->prepare("SELECT seq, uuid, payload, state, error FROM events ORDER BY seq").value();
    while (st.step().value())
      out.push_back({st.i64(0).value(), st.text(1).value(), st.text(2).value(), st.text(3).value(), st.text(4).value()});
    return out;
  }
  std::string log() { return read_file(dir / "caisse.log"); }

  // Covers one request; a run of failures needs one call for each.
  void script(std::string endpoint, int status, std::string body = "") {
    fake::Reply r;
    r.endpoint = std::move(endpoint);
    r.status = status;
    r.body = std::move(body);
    fake.script(r);
  }

  // Destroyed last, after the state and the fake, so the folder outlives the store opened in it.
  TempDir dir;
  fake::Backoffice fake;
  TestState t;
};

}  // namespace caisse::test
