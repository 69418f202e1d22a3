/*
 * Runs setup_hook against hand-made steps and checks the order of the calls, the value returned
 * and the lines logged. Recorder holds a ready answer for each step and hands out a SetupSteps
 * whose functions note their call in `steps` and return that answer. A test changes an answer
 * before it calls the hook, then compares the list and the result. The last test puts a real
 * PhotoScope behind the photo step, on real folders.
 */
#include "commands/setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/photo_scope.h"
#include "support/store_fixture.h"

namespace caisse::commands {
namespace {

struct State {
  std::vector<std::string> log;
};

struct Recorder {
  std::vector<std::string> steps;
  // Declared before `store`, which copies this pointer: members are initialised in order of
  // declaration.
  std::shared_ptr<State> state = std::make_shared<State>();
  std::expected<std::filesystem::path, std::string> folder = std::filesystem::path("/data/com.balvo.caisse");
  Result<std::shared_ptr<State>> store = state;
  // A default expected<void> is a success, so photos and sync pass unless a test sets an error.
  std::expected<void, std::string> photos;
  std::expected<void, std::string> sync;

  // The functions keep `this` and read the answers when they are called, so the Recorder must
  // outlive the steps.
  SetupSteps<State> steps_() {
    SetupSteps<State> s;
    s.data_folder = [this] { steps.push_back("folder"); return folder; };
    s.open_store = [this](const std::filesystem::path& d) { steps.push_back("store " + d.string()); return store; };
    s.allow_photos = [this](const std::filesystem::path& p) { steps.push_back("photos " + p.string()); return photos; };
    s.log = [this](State& st, std::string line) { steps.push_back("log"); st.log.push_back(line); };
    s.start_sync = [this](std::shared_ptr<State>) { steps.push_back("sync"); return sync; };
    return s;
  }
};

TEST(Setup, StepsInOrderGiveTheState) {
  Recorder r;
  auto result = setup_hook(r.steps_());
  ASSERT_TRUE(result.has_value());
  // Compares pointers: the hook must hand back the very state that open_store gave.
  EXPECT_EQ(*result, r.state);
  // There is no "log" in the list: a start without trouble writes no line.
  EXPECT_EQ(r.steps, (std::vector<std::string>{"folder", "store /data/com.balvo.caisse",
                                               "photos /data/com.balvo.caisse/photos", "sync"}));
}

TEST(Setup, Failures) {
  {
    Recorder r;
    r.folder = std::unexpected(std::string("no HOME"));
    auto result = setup_hook(r.steps_());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), with_detail(app_error(code::database, msg::no_data_folder), "no HOME"));
    EXPECT_EQ(r.steps, std::vector<std::string>{"folder"});
  }
  {
    Recorder r;
    auto unreadable = with_detail(app_error(code::secrets, msg::secrets), "no bus");
    r.store = std::unexpected(unreadable);
    auto result = setup_hook(r.steps_());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), unreadable);  // unchanged
    // Folder and store were called; photos and sync must not follow a store that failed.
    EXPECT_EQ(r.steps.size(), 2u);
  }
  {
    // Photos refused: one log line starting with a tab, the rest goes on.
    Recorder r;
    r.photos = std::unexpected(std::string("No such file or directory"));
    auto result = setup_hook(r.steps_());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(r.state->log, std::vector<std::string>{"\tphotos : No such file or directory"});
    EXPECT_EQ(r.steps.back(), "sync");
  }
  {
    Recorder r;
    r.sync = std::unexpected(std::string("Resource temporarily unavailable"));
    auto result = setup_hook(r.steps_());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              with_detail(app_error(code::internal, msg::sync_not_started), "Resource temporarily unavailable"));
    // A sync failure goes back to the caller and is not logged, unlike refused photos.
    EXPECT_TRUE(r.state->log.empty());
  }
}

// The shell's own scope behind the step: a `photos` that is a link leaves it
// empty, with the reason in the log, and the till goes on.
TEST(Setup, PhotosFolderThatIsALinkIsRefusedAndLogged) {
  test::TempDir tmp;
  const auto data = tmp / "data";
  const auto outside = tmp / "outside";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(outside);
  // With a real file behind the link, the refused reads below cannot come from a missing file.
  std::ofstream(outside / "abc") << "not a photo";
  std::filesystem::create_symlink(outside, data / "photos");

  Recorder r;
  r.folder = data;
  platform::PhotoScope scope;
  auto steps = r.steps_();
  // Replaces the recording step, so "photos" does not appear in r.steps here.
  steps.allow_photos = [&](const std::filesystem::path& p) { return scope.allow(p); };
  auto result = setup_hook(steps);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(r.state->log, std::vector<std::string>{"\tphotos : a link, not a folder"});
  EXPECT_FALSE(scope.read((data / "photos" / "abc").string()));
  EXPECT_FALSE(scope.read((outside / "abc").string()));
  EXPECT_EQ(r.steps.back(), "sync");
}

}  // namespace
}  // namespace caisse::commands
