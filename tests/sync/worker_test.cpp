// The sync worker: back-off, wakes, the paired test, the clock guard and the
// photo step against the fake back office on 127.0.0.1.
#include <filesystem>
#include <thread>

#include "db/snapshot.h"
#include "sync/sync_fixture.h"
#include "sync/worker.h"

namespace caisse::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The wait is 2^n seconds, at most 300, plus r/256 of a quarter of that. For n = 2 and r = 255 it
// is 4 s + 1 s × 255/256 = 4.99609375 s.
TEST(RetryDelay, DoublesUpToTheCapWithItsJitter) {
  struct Row {
    std::uint32_t n;
    std::uint8_t r;
    nanoseconds want;
  };
  // 8 is the last count that doubles freely, to 256 s; 9 would give 512 s and is cut to 300 s. The
  // jitter is added after the cap, so a wait can pass 300 s. The largest 32-bit count must give
  // the capped delay too, without overflowing on the way.
  for (auto& row : std::vector<Row>{{1, 0, 2s},
                                    {1, 255, 2498046875ns},
                                    {2, 255, 4996093750ns},
                                    {8, 0, 256s},
                                    {8, 255, 319750000000ns},
                                    {9, 0, 300s},
                                    {9, 255, 374707031250ns},
                                    {10, 1, 300s + 292968750ns},
                                    {4294967295u, 255, 374707031250ns}}) {
    EXPECT_EQ(retry_delay(row.n, row.r), row.want) << row.n << " " << int(row.r);
  }
}

// Tests drive the worker by calling cycle() themselves, one round at a time on their own thread.
// Its waits are recorded instead of slept, and a random byte of 0 takes the jitter out, so the
// delays can be compared exactly.
class Worker : public SyncTest {
 protected:
  SyncWorker make_worker() {
    SyncWorkerHooks hooks;
    // Captures the fixture, so a worker must not outlive the test that made it.
    hooks.sleep = [this](AppState&, nanoseconds d) { sleeps.push_back(d); };
    hooks.random_byte = [] { return std::uint8_t{0}; };
    return SyncWorker(state(), hooks);
  }
  void store_products(std::vector<Product> products) {
    Snapshot s;
    s.version = "v-test";
    // Present though empty: a stored snapshot without a category list would make the next pull
    // leave out If-None-Match.
    s.categories = std::vector<Category>{};
    s.products = std::move(products);
    store(s);
  }
  // The worker's own pass stores the fake's snapshot: serve these products.
  void serve_products(const std::vector<Product>& products) {
    // Only the product list is replaced; the rest of the sample stays, so the pass has a complete
    // snapshot to read.
    auto served = fake::Backoffice::sample_scenario()["snapshot"];
    served["products"] = json::Value::array();
    for (auto& p : products) served["products"].push_back(json::to_value(p));
    fake.set_snapshot(served);
  }
  static Product with_photo(std::int64_t id, std::optional<std::string> photo, bool active = true) {
    Product p;
    p.id = id;
    p.name = "P" + std::to_string(id);
    p.kind = "simple";
    p.active = active;
    p.photo = std::move(photo);
    return p;
  }
  std::vector<nanoseconds> sleeps;
};

TEST_F(Worker, BacksOffThenResetsAfterASuccess) {
  pair_ok();
  auto worker = make_worker();
  // Scripted after pair_ok, whose own pull would otherwise use up the first 503.
  for (int i = 0; i < 10; ++i) script("sync/snapshot/", 503);
  for (int i = 0; i < 10; ++i) worker.cycle();
  EXPECT_EQ(worker.failed_passes(), 10u);
  worker.cycle();
  EXPECT_EQ(worker.failed_passes(), 0u);
  // Failures 1 to 8 double from 2 s to 256 s, 9 and 10 stay at the 300 s cap, and the success in
  // the eleventh cycle brings back the ordinary 30 s.
  std::vector<nanoseconds> want = {2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s, 30s};
  EXPECT_EQ(sleeps, want);
}

// Without pairing, a cycle still records the clock and sleeps its 30 s, but sends nothing.
TEST_F(Worker, NotPairedOrRevokedOnlyGuardsTheClock) {
  auto worker = make_worker();
  worker.cycle();
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS));
  EXPECT_EQ(sleeps.back(), nanoseconds(30s));

  pair_ok();
  struct Row {
    std::optional<std::string> revoked;
    bool syncs;
  };
  // The flag is read as a number: "1" and "2" stop the passes, while "x" counts as not revoked.
  for (auto& row : std::vector<Row>{{"0", true}, {"x", true}, {"", true}, {"1", false}, {"2", false}}) {
    set_meta(meta_key::revoked, row.revoked.value_or(""));
    fake.clear_requests();
    worker.cycle();
    EXPECT_EQ(!fake.requests_to("sync/snapshot/").empty(), row.syncs) << *row.revoked;
  }
}

// The stored time is the latest ever seen. Text that is no number is replaced by the present time,
// a clock set back by a minute leaves the mark alone, and a single millisecond forwards moves it.
TEST_F(Worker, GuardsTheClockOnlyForwards) {
  auto worker = make_worker();
  set_meta(meta_key::max_seen, "not a number");
  worker.cycle();
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS));
  t.time->unix_ms = TEST_START_MS - 60'000;  // set back
  worker.cycle();
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS));
  t.time->unix_ms = TEST_START_MS + 1;
  worker.cycle();
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS + 1));
}

TEST_F(Worker, AWakeEndsASleepAndManyWakesGiveOneCycle) {
  auto start = std::chrono::steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    wake_sync(state());
  });
  sync_wait(state(), 10s);
  waker.join();
  // Well under the 10 s asked for, so the wait was ended by the wake and not by its own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(*state().wake.lock());

  // Wakes sent while nobody waits are kept as one flag, not counted: the first wait below uses up
  // all five and the second runs its full time.
  for (int i = 0; i < 5; ++i) wake_sync(state());
  start = std::chrono::steady_clock::now();
  sync_wait(state(), 10s);  // ends at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  start = std::chrono::steady_clock::now();
  sync_wait(state(), 100ms);  // the flag was cleared: a full wait
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

// Three outcomes are told apart by what is left on disk: a stored photo has its bytes, a refused
// one an empty file, and a failed one no file at all. Only the last kind is picked again.
TEST_F(Worker, PhotoStepStoresRefusesAndSkips) {
  pair_ok();
  const std::string base = fake.url();
  fake.set_photo("/p/exact.jpg", std::string(PHOTO_MAX_BYTES, 'a'));
  fake.set_photo("/p/over.jpg", std::string(PHOTO_MAX_BYTES + 1, 'b'));
  fake.set_photo_status("/p/gone.jpg", 404);
  fake.set_photo_status("/p/busy.jpg", 503);
  // The redirect target exists and would download well, so a missing file for /p/moved.jpg shows
  // that redirects are not followed.
  fake.script(fake::Reply{"/p/moved.jpg", 302, "", {{"Location", "/p/exact.jpg"}}});
  fake.set_photo("/abs/a.jpg", "absolute");
  fake.set_photo("/after.jpg", "after");
  std::vector<Product> products = {
      with_photo(1, "/p/exact.jpg"),  with_photo(2, "/p/over.jpg"),         with_photo(3, "/p/gone.jpg"),
      with_photo(4, "/p/busy.jpg"),   with_photo(5, "/p/moved.jpg"),        with_photo(6, base + "/abs/a.jpg"),
      with_photo(7, ""),              with_photo(8, "ftp://127.0.0.1/x"),   with_photo(9, "http://example.invalid/x.jpg"),
      with_photo(10, " " + base + "/abs/a.jpg"), with_photo(11, "/inactive.jpg", false), with_photo(12, std::nullopt),
      with_photo(13, "/after.jpg")};
  store_products(products);
  fake.clear_requests();
  int notified = *t.notified;
  std::string server = meta(meta_key::server).value();
  auto picked = pick_missing_photos(state(), products);
  // Thirteen products less the inactive one and the one without a photo. Addresses that cannot be
  // fetched are still picked.
  EXPECT_EQ(picked.size(), 11u);
  auto step = download_photos(state(), server, picked);
  EXPECT_TRUE(step.complete);
  // The exact-size photo, the one with an absolute address and /after.jpg. The empty file written
  // for the 404 does not count.
  EXPECT_EQ(step.stored, 3);

  auto file = [&](std::string photo) { return photo_path(state(), photo); };
  EXPECT_EQ(std::filesystem::file_size(file("/p/exact.jpg")), PHOTO_MAX_BYTES);
  EXPECT_FALSE(std::filesystem::exists(file("/p/over.jpg")));
  // The empty file remembers the 404, so the photo is not requested in every cycle; the 503 may
  // pass, so it leaves no such mark.
  EXPECT_TRUE(std::filesystem::exists(file("/p/gone.jpg")));
  EXPECT_EQ(std::filesystem::file_size(file("/p/gone.jpg")), 0u);
  EXPECT_FALSE(std::filesystem::exists(file("/p/busy.jpg")));
  EXPECT_FALSE(std::filesystem::exists(file("/p/moved.jpg")));
  EXPECT_EQ(read_file(file(base + "/abs/a.jpg")), "absolute");
  EXPECT_EQ(read_file(file("/after.jpg")), "after") << "a request that cannot be built does not end the step";
  EXPECT_EQ(file("/p/exact.jpg").filename().string().size(), 64u);
  for (auto& e : std::filesystem::directory_iterator(dir / "photos"))
    EXPECT_NE(e.path().extension(), ".part");

  std::set<std::string> asked;
  for (auto& r : fake.requests()) {
    asked.insert(r.path);
    // Photo addresses may point to another host, so the device token must not go with these
    // requests.
    EXPECT_FALSE(r.headers.contains("authorization"));
    EXPECT_EQ(r.headers["user-agent"], "balvo-caisse/0.2.0");
  }
  EXPECT_EQ(asked, (std::set<std::string>{"/p/exact.jpg", "/p/over.jpg", "/p/gone.jpg", "/p/busy.jpg", "/p/moved.jpg",
                                          "/abs/a.jpg", "/after.jpg"}));
  EXPECT_EQ(*t.notified, notified) << "download_photos itself never notifies";

  // What is asked for again next time: the over-long, the 503, the redirect.
  auto again = pick_missing_photos(state(), products);
  // Eleven picked, less three stored and one refused, leaves seven. The four addresses that could
  // not be requested come back as well, since they left no file.
  EXPECT_EQ(again, (std::vector<std::string>{"/p/over.jpg", "/p/busy.jpg", "/p/moved.jpg", "", "ftp://127.0.0.1/x",
                                             "http://example.invalid/x.jpg", " " + base + "/abs/a.jpg"}));
}

// Links planted in the photos folder point at a file outside it; the
// downloads land in the folder and the file outside keeps its bytes.
TEST_F(Worker, PlantedLinksAreReplacedNeverFollowed) {
  pair_ok();
  namespace fs = std::filesystem;
  const fs::path victim = dir / "victim";
  write_file(victim, "must stay");
  fake.set_photo("/l/part.jpg", "photo through a planted part");
  fake.set_photo("/l/target.jpg", "photo over a planted target");
  fake.set_photo("/l/stale.jpg", "photo over a stale part");
  fake.set_photo_status("/l/refused.jpg", 404);
  auto file = [&](const std::string& photo) { return photo_path(state(), photo); };
  // A download is first written under the final name plus ".part", so a link can lie in the way at
  // either name; the set-up below covers both.
  auto part = [&](const std::string& photo) { return fs::path(file(photo).string() + ".part"); };
  fs::create_symlink(victim, part("/l/part.jpg"));
  fs::create_symlink(victim, file("/l/target.jpg"));
  write_file(part("/l/stale.jpg"), "half a download from before");
  // A refusal writes its empty file through the same two names, so it needs its own case.
  fs::create_symlink(victim, part("/l/refused.jpg"));

  const std::vector<std::string> photos = {"/l/part.jpg", "/l/target.jpg", "/l/stale.jpg", "/l/refused.jpg"};
  auto step = download_photos(state(), meta(meta_key::server).value(), photos);
  EXPECT_TRUE(step.complete);
  EXPECT_EQ(step.stored, 3);

  EXPECT_EQ(read_file(victim), "must stay");
  const struct {
    std::string photo, bytes;
  } stored[] = {{"/l/part.jpg", "photo through a planted part"},
                {"/l/target.jpg", "photo over a planted target"},
                {"/l/stale.jpg", "photo over a stale part"},
                {"/l/refused.jpg", ""}};
  for (const auto& s : stored) {
    SCOPED_TRACE(s.photo);
    // symlink_status looks at the entry itself. Plain is_regular_file on the path would follow a
    // link left in place and still say yes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file(s.photo))));
    EXPECT_EQ(read_file(file(s.photo)), s.bytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(part(s.photo))));
  }
}

// A lost connection ends the photo step at once, unlike a 404 or 503, which concern one photo.
// Photos 1 and 2 stay, 4 is never requested, and the pass before it still counts as a success, so
// the next sleep is 30 s and not a back-off.
TEST_F(Worker, ADroppedConnectionEndsTheStepWithoutAnEvent) {
  pair_ok();
  std::vector<Product> products;
  for (int i = 1; i <= 5; ++i) {
    std::string path = "/d/" + std::to_string(i) + ".jpg";
    fake.set_photo(path, "x");
    products.push_back(with_photo(i, path));
  }
  fake::Reply drop;
  drop.endpoint = "/d/3.jpg";
  drop.close = true;
  fake.script(drop);
  serve_products(products);
  auto worker = make_worker();
  int notified = *t.notified;
  worker.cycle();
  EXPECT_EQ(*t.notified, notified + 1) << "the pass's event only";
  EXPECT_TRUE(std::filesystem::exists(photo_path(state(), "/d/1.jpg")));
  EXPECT_TRUE(std::filesystem::exists(photo_path(state(), "/d/2.jpg")));
  EXPECT_FALSE(std::filesystem::exists(photo_path(state(), "/d/3.jpg")));
  EXPECT_FALSE(std::filesystem::exists(photo_path(state(), "/d/4.jpg")));
  EXPECT_EQ(fake.requests_to("/d/4.jpg").size(), 0u);
  EXPECT_EQ(worker.failed_passes(), 0u);
  EXPECT_EQ(sleeps.back(), nanoseconds(30s));
}

// One cycle fetches at most 20 photos, so 25 take 20 and then 5. The second cycle finds the rest
// by looking for missing files, so no position has to be kept between cycles.
TEST_F(Worker, TwentyFivePhotosTakeTwoCycles) {
  pair_ok();
  std::vector<Product> products;
  for (int i = 1; i <= 25; ++i) {
    std::string path = "/m/" + std::to_string(i) + ".jpg";
    fake.set_photo(path, "img" + std::to_string(i));
    products.push_back(with_photo(i, path));
  }
  serve_products(products);
  auto worker = make_worker();
  fake.clear_requests();
  int notified = *t.notified;
  worker.cycle();
  std::size_t first = 0;
  for (auto& r : fake.requests()) first += r.path.starts_with("/m/");
  EXPECT_EQ(first, 20u);
  // The photo step adds its own event here because it ran to its end with photos stored; after a
  // dropped connection it adds none.
  EXPECT_EQ(*t.notified, notified + 2) << "the pass, then the photos";
  fake.clear_requests();
  worker.cycle();
  std::size_t second = 0;
  for (auto& r : fake.requests()) second += r.path.starts_with("/m/");
  EXPECT_EQ(second, 5u);
  for (int i = 1; i <= 25; ++i)
    EXPECT_EQ(read_file(photo_path(state(), "/m/" + std::to_string(i) + ".jpg")), "img" + std::to_string(i));
}

}  // namespace
}  // namespace caisse::test

namespace caisse::test {
namespace {

// Uses the real thread, without the recording hooks. The clock mark is the sign of life to look
// for, because an unpaired cycle writes it and sends nothing.
TEST_F(Worker, TheThreadRunsItsFirstCycleAtOnce) {
  // The thread lives as long as the process, as in the till.
  ASSERT_TRUE(start_sync_thread(t.state));
  // Polls with a limit well below the worker's ordinary 30 s sleep, so a thread that slept before
  // its first cycle would fail the test.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!meta(meta_key::max_seen) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(meta(meta_key::max_seen), std::to_string(TEST_START_MS));
  EXPECT_TRUE(fake.requests().empty()) << "not paired: no request";
}

}  // namespace
}  // namespace caisse::test
