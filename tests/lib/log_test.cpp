// The log file: one line per message with the local time, rotation above
// 1,000,000 bytes, silent failures, and no generation lost between threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lib/log.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

// Runs the log writer in a temporary folder under a hand-set clock and compares whole files byte
// for byte. Each fixture owns the folder, the time, the clock and the mutex that its writes share,
// so changing the time shows in the next line. The members are initialised in order, so time must
// stay declared before clock.
struct LogFixture {
  test::TempDir dir;
  std::shared_ptr<ManualTime> time = [] {
    auto t = std::make_shared<ManualTime>();
    t->unix_ms = test::TEST_START_MS;
    return t;
  }();
  Clock clock = manual_clock(time);
  std::mutex lock;
  void log(std::string m) { write_log(dir.path(), clock, lock, std::move(m)); }
  std::string current() { return test::read_file(dir / "caisse.log"); }
  std::string old() { return test::read_file(dir / "caisse.ancien.log"); }
};

TEST(LogFile, LinesAreTimeSpaceMessage) {
  LogFixture f;
  f.log("storage : disk I/O error");
  f.time->offset_s = 3600;
  f.log("deux\nlignes\tet tab");
  // Line breaks in a message are kept as they are, so a continuation line carries no time of its
  // own.
  EXPECT_EQ(f.current(),
            "2026-03-14T09:26:53.589+00:00 storage : disk I/O error\n"
            "2026-03-14T10:26:53.589+01:00 deux\nlignes\tet tab\n");
}

TEST(LogFile, RotatesOnlyAboveTheThreshold) {
  LogFixture f;
  test::write_file(f.dir / "caisse.ancien.log", "ancienne génération\n");
  // Exactly 1,000,000 bytes is not above the threshold, so the next line is still appended.
  const std::string full(1'000'000, 'x');
  test::write_file(f.dir / "caisse.log", full);
  f.log("a");
  EXPECT_EQ(f.current(), full + "2026-03-14T09:26:53.589+00:00 a\n");
  EXPECT_EQ(f.old(), "ancienne génération\n");

  // The added line is 32 bytes: 29 of time, a space, the letter and the newline. The size is
  // judged before writing, so only the following call rotates.
  const std::string above = f.current();  // 1,000,032 bytes
  f.log("b");
  EXPECT_EQ(f.old(), above);
  EXPECT_EQ(f.current(), "2026-03-14T09:26:53.589+00:00 b\n");
}

TEST(LogFile, FailedRotationStillWritesTheLine) {
  LogFixture f;
  // A directory with something in it cannot be replaced by renaming a file onto it, which makes
  // the rotation fail.
  std::filesystem::create_directories(f.dir / "caisse.ancien.log" / "occupé");
  const std::string above(1'000'001, 'x');
  test::write_file(f.dir / "caisse.log", above);
  f.log("c");
  EXPECT_EQ(f.current(), above + "2026-03-14T09:26:53.589+00:00 c\n");
}

TEST(LogFile, MissingFolderWritesNothing) {
  test::TempDir dir;
  std::mutex lock;
  auto time = std::make_shared<ManualTime>();
  write_log(dir / "absent", manual_clock(time), lock, "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(LogFile, ConcurrentWritersKeepThePreviousGeneration) {
  LogFixture f;
  const std::string above(1'000'001, 'y');
  test::write_file(f.dir / "caisse.log", above);
  std::vector<std::thread> threads;
  // The size check and the rename have to happen under the one lock. Otherwise a second thread
  // could rotate again and replace the saved generation with a nearly empty file.
  for (int k = 0; k < 16; ++k) threads.emplace_back([&f, k] { f.log("fil " + std::to_string(k)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.old(), above);
  std::string cur = f.current();
  // The old content holds no newline, so 16 newlines mean one line from each thread.
  EXPECT_EQ(std::count(cur.begin(), cur.end(), '\n'), 16);
}

TEST(LogFile, StateLogWritesInTheDataFolder) {
  test::TempDir dir;
  auto t = test::open_test_state(dir.path());
  write_log(*t.state, "\tphotos : refusé");
  EXPECT_EQ(test::read_file(dir / "caisse.log"), "2026-03-14T09:26:53.589+00:00 \tphotos : refusé\n");
}

}  // namespace
}  // namespace caisse
