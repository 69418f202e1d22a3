// The sync pass against the fake back office: batches, marks, the snapshot
// pull with its 304, and the outcome (health, revoked flag, log, event).
#include <thread>

#include "db/snapshot.h"
#include "sync/sync_fixture.h"

namespace caisse::test {
namespace {

using SyncPass = SyncTest;

// 120 waiting events must leave as 50, 50 and 20, followed by a single pull. The expected bodies
// are built from the payload column, so both the order and the stored bytes are checked.
TEST_F(SyncPass, PushesInBatchesOfFiftyInSeqOrderAsStored) {
  pair_ok();
  add_events(120);
  fake.clear_requests();
  // Read before the pass, while the rows are as appended; the states are read again afterwards.
  auto rows = events();
  ASSERT_TRUE(sync_now(state()));

  auto pushes = fake.requests_to("sync/push/");
  ASSERT_EQ(pushes.size(), 3u);
  std::size_t at = 0;
  for (std::size_t batch = 0; batch < 3; ++batch) {
    std::size_t n = batch < 2 ? 50 : 20;
    std::string want;
    // The offset runs 0, 50, 100, so the last batch covers rows 100 to 119. Payloads are joined by
    // bare commas, since the comparison is byte for byte.
    for (std::size_t i = 0; i < n; ++i) want += (i ? "," : "") + rows[at + i].payload;
    at += n;
    EXPECT_EQ(pushes[batch].body,
              R"({"app_version":"0.2.0","device_time":"2026-03-14T09:26:53.589+00:00","events":[)" + want + R"(],"protocol":1})");
    EXPECT_EQ(pushes[batch].headers["authorization"], "Device tok-1");
    EXPECT_EQ(pushes[batch].headers["content-type"], "application/json");
  }
  for (auto& r : events()) EXPECT_EQ(r.state, "confirmed") << r.seq;
  EXPECT_EQ(fake.requests_to("sync/snapshot/").size(), 1u);
  std::vector<std::int64_t> want_seqs;
  for (auto& r : rows) want_seqs.push_back(r.seq);
  EXPECT_EQ(fake.received_seqs(7), want_seqs);
}

// The 503 leaves the three events waiting and the second pass sends them again. The bodies also
// hold device_time, so they can only match because the manual clock stands still between the
// passes.
TEST_F(SyncPass, AResendCarriesTheSameBytes) {
  pair_ok();
  add_events(3);
  script("sync/push/", 503);
  auto failed = sync_now(state());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, msg::server_problem);
  ASSERT_TRUE(sync_now(state()));
  auto pushes = fake.requests_to("sync/push/");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].body, pushes[1].body);
}

TEST_F(SyncPass, APayloadIsSentAsStoredNeverWrittenAnew) {
  pair_ok();
  std::string a = add_event();
  // Readable but not as the till writes it: spaces, keys out of order, a
  // number that a writer would shorten.
  const std::string stored =
      R"({ "uuid": ")" + a + R"(", "seq": 1, "type": "sale", "data": {"z": 2.50, "a": "\u00e9"}})";
  {
    auto db = state().db.lock();
    // No WHERE is needed: the table holds a single event. The surrounding block gives the guard
    // back before sync_now runs.
    auto st = db->prepare("UPDATE events SET payload = ?1").value();
    ASSERT_TRUE(st.bind(1, std::string_view(stored)));
    ASSERT_TRUE(st.run());
  }
  fake.clear_requests();
  ASSERT_TRUE(sync_now(state()));
  auto pushes = fake.requests_to("sync/push/");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].body, R"({"app_version":"0.2.0","device_time":"2026-03-14T09:26:53.589+00:00","events":[)" + stored +
                                R"(],"protocol":1})");
  EXPECT_EQ(events()[0].state, "confirmed");
}

// Both "accepted" and "duplicate" end as confirmed, because either way the server has the event. A
// quarantined event keeps a state of its own. The error text is stored whatever the status, so a
// confirmed row can carry one.
TEST_F(SyncPass, MarksEachEventFromTheAnswer) {
  pair_ok();
  std::string a = add_event(), b = add_event(), c = add_event();
  script("sync/push/", 200,
         R"({"results":[{"uuid":")" + a + R"(","status":"accepted"},{"uuid":")" + b +
             R"(","status":"duplicate","error":"déjà reçu"},{"uuid":")" + c +
             R"(","status":"quarantined","error":"Produit inconnu"}]})");
  ASSERT_TRUE(sync_now(state()));
  auto rows = events();
  EXPECT_EQ(rows[0].state, "confirmed");
  EXPECT_EQ(rows[0].error, "");
  EXPECT_EQ(rows[1].state, "confirmed");
  EXPECT_EQ(rows[1].error, "déjà reçu");
  EXPECT_EQ(rows[2].state, "quarantined");
  EXPECT_EQ(rows[2].error, "Produit inconnu");
}

// In each round the answer has no usable result for the second event, which must stay pending
// while the pass reports a short push. The third answer lists three results, more than the events
// that can be waiting, so comparing counts would not be enough: the uuids have to be matched.
TEST_F(SyncPass, AShortConfirmationFailsAndKeepsTheMarks) {
  pair_ok();
  std::string a = add_event(), b = add_event();
  const std::string foreign = "ffffffff-0000-4000-8000-000000000000";
  struct Row {
    std::string name, results;
  };
  for (auto& row : std::vector<Row>{
           {"unknown status", R"([{"uuid":")" + a + R"(","status":"accepted"},{"uuid":")" + b + R"(","status":"later"}])"},
           {"empty", "[]"},
           {"a foreign uuid and one twice",
            R"([{"uuid":")" + a + R"(","status":"accepted"},{"uuid":")" + a + R"(","status":"duplicate"},{"uuid":")" +
                foreign + R"(","status":"accepted"}])"}}) {
    SCOPED_TRACE(row.name);
    script("sync/push/", 200, R"({"results":)" + row.results + "}");
    auto r = sync_now(state());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::network);
    EXPECT_EQ(r.error().message, msg::push_short);
    EXPECT_EQ(r.error().detail, "");
    EXPECT_EQ(events()[1].state, "pending");
  }
  EXPECT_NE(log().find("synchronisation : network ()\n"), std::string::npos);
  // The next pass sends the waiting event again, then pulls.
  ASSERT_TRUE(sync_now(state()));
  // The default answer of the fake names the event at last, which shows the failed rounds did not
  // block it.
  EXPECT_EQ(events()[1].state, "confirmed");
}

// The first body accepts the right event but has a null error, and that alone makes the whole
// answer unreadable. The others lack the results list or any JSON. The event must still be pending
// at the end, so nothing may be marked from an answer that is then refused.
TEST_F(SyncPass, UnreadableAnswersAndNullErrors) {
  pair_ok();
  std::string a = add_event();
  for (std::string body : {R"({"results":[{"uuid":")" + a + R"(","status":"accepted","error":null}]})", std::string("{}"),
                           std::string("")}) {
    script("sync/push/", 200, body);
    auto r = sync_now(state());
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().message, msg::server_unreadable);
  }
  EXPECT_EQ(events()[0].state, "pending");
}

TEST_F(SyncPass, PullsWithIfNoneMatchAnd304KeepsTheSnapshot) {
  pair_ok();
  std::string version = fake.version();
  Snapshot before;
  {
    auto db = state().db.lock();
    before = load_snapshot(*db).value()->snapshot;
  }
  EXPECT_EQ(before.version, version);
  // Moves the clock away from the time of pairing, so the marks checked below can only come from
  // this pass.
  t.time->advance_ms(5000);
  // A far-off value here and an old problem on the next line: the pass has to reset both, even
  // though the answer brings no new snapshot.
  set_meta(meta_key::manager_ok_until, "99999999999999");
  state().sync_health.lock()->problem = "ancien problème";
  fake.clear_requests();
  int notified = *t.notified;
  ASSERT_TRUE(sync_now(state()));

  auto gets = fake.requests();
  ASSERT_EQ(gets.size(), 1u) << "no push when nothing waits";
  // The version travels inside double quotes, as an HTTP entity tag requires.
  EXPECT_EQ(gets[0].headers["if-none-match"], "\"" + version + "\"");
  {
    auto db = state().db.lock();
    EXPECT_EQ(load_snapshot(*db).value()->snapshot, before);
  }
  EXPECT_EQ(meta(meta_key::last_sync), std::to_string(TEST_START_MS + 5000));
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS + 5000));
  EXPECT_EQ(meta(meta_key::manager_ok_until), "0");
  EXPECT_EQ(state().sync_health.lock()->problem, "");
  EXPECT_TRUE(state().sync_health.lock()->last_contact);
  // A pass that changes no snapshot still notifies, exactly once.
  EXPECT_EQ(*t.notified, notified + 1);
}

// What counts is whether the stored snapshot has a category list at all, not how long the list is.
// Without one the header is left out, so the server cannot answer 304 and must send everything;
// with an empty list the header is sent.
TEST_F(SyncPass, IfNoneMatchFollowsTheStoredCategories) {
  pair_ok();
  auto stored = [](std::optional<std::vector<Category>> categories, std::string version) {
    Snapshot s;
    s.version = std::move(version);
    s.categories = std::move(categories);
    return s;
  };
  store(stored(std::nullopt, "v-old"));
  fake.clear_requests();
  ASSERT_TRUE(sync_now(state()));
  EXPECT_FALSE(fake.requests().at(0).headers.contains("if-none-match"));
  {
    auto db = state().db.lock();
    EXPECT_TRUE(load_snapshot(*db).value()->snapshot.categories) << "the full answer replaced it";
  }
  store(stored(std::vector<Category>{}, ""));
  fake.clear_requests();
  ASSERT_TRUE(sync_now(state()));
  EXPECT_EQ(fake.requests().at(0).headers["if-none-match"], "\"\"");
}

// A pass pushes before it pulls, so an event put back by the pull waits for the next pass. With 2
// listed as missing, rows[1] is pending after the second pass and goes out in the third.
TEST_F(SyncPass, AStoredSnapshotRequeuesWhatTheServerLacks) {
  pair_ok();
  add_events(4);
  ASSERT_TRUE(sync_now(state()));
  fake.set_missing_seq(7, {2});
  ASSERT_TRUE(sync_now(state()));
  auto rows = events();
  EXPECT_EQ(rows[1].state, "pending");
  EXPECT_EQ(rows[0].state, "confirmed");
  // Emptied before the third pass, so that its pull has nothing to put back after the push.
  fake.set_missing_seq(7, {});
  ASSERT_TRUE(sync_now(state()));
  EXPECT_EQ(events()[1].state, "confirmed") << "sent again, answered duplicate";
}

// Both answers come with status 200, so the refusal must come from what the body holds: a control
// character in the version, then a product priced with eleven digits. Neither may replace the
// snapshot stored at pairing.
TEST_F(SyncPass, AnUnreadableSnapshotKeepsTheOldOne) {
  pair_ok();
  script("sync/snapshot/", 200, R"({"version":"v\u0001x"})");
  auto r = sync_now(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, msg::server_unreadable);
  script("sync/snapshot/", 200, R"({"products":[{"id":1,"name":"x","kind":"","price":"99999999999"}]})");
  r = sync_now(state());
  ASSERT_FALSE(r);
  auto db = state().db.lock();
  EXPECT_EQ(load_snapshot(*db).value()->snapshot.version, "v1");
}

// Two different answers, 401 and 409, lead to the same error code and the same stored flag. Only
// the message and the logged detail tell them apart.
TEST_F(SyncPass, RevokedAndSeqConflictStopTheTill) {
  pair_ok();
  struct Row {
    int status;
    std::string body, message, detail;
  };
  for (auto& row : std::vector<Row>{{401, R"({"code":"device_revoked"})", std::string(msg::device_revoked), "HTTP 401 Unauthorized"},
                                    {409, R"({"code":"seq_conflict"})", std::string(msg::seq_conflict), "HTTP 409 Conflict"}}) {
    // Lowered for each round, otherwise the flag left by the 401 would satisfy the check for the
    // 409.
    set_meta(meta_key::revoked, "0");
    script("sync/snapshot/", row.status, row.body);
    int notified = *t.notified;
    auto r = sync_now(state());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::device_revoked);
    EXPECT_EQ(meta(meta_key::revoked), "1");
    EXPECT_EQ(state().sync_health.lock()->problem, row.message);
    EXPECT_EQ(*t.notified, notified + 1);
    EXPECT_NE(log().find("synchronisation : device_revoked (" + row.detail + ")\n"), std::string::npos);
  }
}

// The health describes the latest pass only: a 500 after the 426 lowers too_old and puts its own
// message in place.
TEST_F(SyncPass, TooOldIsRaisedThenClearedByAnotherFailure) {
  pair_ok();
  script("sync/snapshot/", 426);
  ASSERT_FALSE(sync_now(state()));
  EXPECT_TRUE(state().sync_health.lock()->too_old);
  script("sync/snapshot/", 500);
  ASSERT_FALSE(sync_now(state()));
  EXPECT_FALSE(state().sync_health.lock()->too_old);
  EXPECT_EQ(state().sync_health.lock()->problem, msg::server_problem);
}

// An event is waiting throughout, so there is something to send in all three attempts. Pairing
// needs both the address and the token; a keyring failure gets its own code, so it is not mistaken
// for a missing token.
TEST_F(SyncPass, NotPairedSendsNothing) {
  add_event();
  auto r = sync_now(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::not_paired);
  EXPECT_EQ(r.error().message, msg::not_paired);

  set_meta(meta_key::server, fake.url());  // an address without its token
  r = sync_now(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::not_paired);
  t.secrets->fail_get = true;  // a keyring that refuses is not "no token"
  r = sync_now(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::secrets);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SyncPass, PassesNeverOverlap) {
  pair_ok();
  add_event();
  fake.clear_requests();
  fake::Reply slow;
  slow.endpoint = "sync/push/";
  slow.delay_ms = 150;
  // With no results the first push falls short, so that pass ends before its pull and the event
  // stays pending for the second pass. That gives push, push, snapshot.
  slow.body = R"({"results":[]})";
  fake.script(slow);
  std::thread first([&] { (void)sync_now(state()); });
  // The second pass starts while the first one's push is held by the fake.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls until the first push has reached the fake, whose 150 ms delay keeps that pass busy. The
  // deadline stops the loop from hanging if no push comes.
  while (fake.requests().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(sync_now(state()));  // waits for the first, then pushes the event again
  first.join();
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/api/v1/pos/sync/push/");
  EXPECT_EQ(seen[1].path, "/api/v1/pos/sync/push/") << "the first pass ended without its pull";
  EXPECT_EQ(seen[2].path, "/api/v1/pos/sync/snapshot/");
  // The order alone looks the same when both pushes are in flight at once:
  // the second must have come in only once the first was answered.
  ASSERT_NE(seen[0].answered, std::chrono::steady_clock::time_point{});
  const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(seen[1].arrived - seen[0].answered).count();
  EXPECT_GE(gap, 0) << "the second pass pushed " << -gap << " µs before the first push was answered";
}

}  // namespace
}  // namespace caisse::test
