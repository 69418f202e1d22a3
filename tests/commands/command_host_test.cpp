// The host's setup runs on a thread of its own while calls already arrive:
// every call made before setup has given its result waits for it and gets the
// same answer as a call made after, never the "setup has not run" text.
#include "commands/command_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/probe_commands.h"
#include "support/store_fixture.h"

namespace caisse::commands {
namespace {

using probe::ProbeState;
using namespace std::chrono_literals;

// Collects the answer of one dispatched call.
struct Pending {
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();

  Responder responder() const {
    return [p = promise](Answer a) { p->set_value(std::move(a)); };
  }
  bool ready() const { return answer.wait_for(0ms) == std::future_status::ready; }
};

Pending send(CommandHost& host, std::string_view name, std::string_view args) {
  Pending p;
  auto v = json::parse_value(args);
  EXPECT_TRUE(v.has_value()) << args;
  EXPECT_TRUE(host.dispatch(name, Payload::of(std::move(*v)), p.responder())) << name;
  return p;
}

// A setup that waits, inside, until the test lets it end.
struct HeldSetup {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  std::atomic<int> notified{0};
  bool fails = false;

  std::unique_ptr<CommandHost> host() {
    return std::make_unique<TableHost<ProbeState>>(probe::probe_table(), [this]() -> Startup<ProbeState> {
      ++runs;
      entered.set_value();
      released.wait();
      if (fails) return std::unexpected(app_error(code::database, msg::no_data_folder));
      auto state = std::make_shared<ProbeState>();
      state->notify = [this] { ++notified; };
      return state;
    });
  }
};

const std::string setup_error = error_payload_serialize(app_error(code::database, msg::no_data_folder));

struct Call {
  std::string_view name;
  std::string_view args;
  Answer after_success;
};

const Call calls[] = {
    {"test_text", "{}", value_answer("\"Awa \\\"A\\\"\"")},
    {"test_null", "{}", value_answer("null")},
    {"test_refuse", "{}", error_answer(app_error(code::locked, msg::locked))},
    {"test_wait", "{}", text_answer(missing_key_text("test_wait", "ms"))},
    {"test_emit", "{}", value_answer("null")},
};

class HeldSetupCase : public ::testing::TestWithParam<bool> {};

TEST_P(HeldSetupCase, CallsBeforeAndDuringSetupWaitForItsResult) {
  const bool fails = GetParam();
  HeldSetup held;
  held.fails = fails;
  auto host = held.host();

  std::vector<Pending> before, during, after;
  for (const auto& c : calls) before.push_back(send(*host, c.name, c.args));
  std::thread setup([&] { host->setup(); });
  held.entered.get_future().wait();
  for (const auto& c : calls) during.push_back(send(*host, c.name, c.args));
  // A second setup meanwhile neither runs it again nor returns before it ends.
  auto again = std::async(std::launch::async, [&] { host->setup(); });
  EXPECT_EQ(again.wait_for(50ms), std::future_status::timeout);
  for (std::size_t k = 0; k < std::size(calls); ++k) {
    EXPECT_FALSE(before[k].ready()) << calls[k].name << " was answered before setup ended";
    EXPECT_FALSE(during[k].ready()) << calls[k].name << " was answered during setup";
  }

  held.release.set_value();
  setup.join();
  again.get();
  for (const auto& c : calls) after.push_back(send(*host, c.name, c.args));

  for (std::size_t k = 0; k < std::size(calls); ++k) {
    const Call& c = calls[k];
    SCOPED_TRACE(std::string(c.name));
    // Argument failures come first, as after a failed setup.
    Answer want = fails && c.after_success.kind != Answer::Kind::Text ? Answer{Answer::Kind::Error, setup_error}
                                                                      : c.after_success;
    EXPECT_EQ(before[k].answer.get(), want);
    EXPECT_EQ(during[k].answer.get(), want);
    EXPECT_EQ(after[k].answer.get(), want);
  }
  EXPECT_EQ(held.runs.load(), 1);
  EXPECT_EQ(held.notified.load(), fails ? 0 : 3);  // test_emit, before, during and after
}

INSTANTIATE_TEST_SUITE_P(SetupOutcome, HeldSetupCase, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fails" : "Succeeds"; });

TEST(TableHost, UnknownNamesAreRefusedAtOnceEvenBeforeSetup) {
  HeldSetup held;
  auto host = held.host();
  Pending p;
  EXPECT_FALSE(host->dispatch("State", Payload::of(json::Value::object()), p.responder()));
  EXPECT_FALSE(p.ready());
  EXPECT_EQ(held.runs.load(), 0);
}

// The till's own host over a real encrypted store: a `state` sent before
// setup, and one sent while setup is inside its first step, get the answer a
// `state` after setup gets.
TEST(TableHost, TheTillsStateSentBeforeSetupGetsTheRealAnswer) {
  test::TempDir dir;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  HostEnv env;
  env.data_folder = [&, d = dir.path()]() -> std::expected<std::filesystem::path, std::string> {
    entered.set_value();
    released.wait();
    return d;
  };
  env.notify = [] {};
  env.allow_photos = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
  env.test_secrets_file = dir / "test-secrets.json";
  auto host = make_app_host(env);

  Pending before = send(*host, "state", "{}");
  std::thread setup([&] { host->setup(); });
  entered.get_future().wait();
  Pending during = send(*host, "state", "{}");
  EXPECT_FALSE(before.ready());
  release.set_value();
  setup.join();
  Pending after = send(*host, "state", "{}");

  Answer want = after.answer.get();
  ASSERT_EQ(want.kind, Answer::Kind::Value) << want.body;
  EXPECT_NE(want.body.find("\"paired\":false"), std::string::npos) << want.body;
  EXPECT_EQ(before.answer.get(), want);
  EXPECT_EQ(during.answer.get(), want);
  EXPECT_TRUE(std::filesystem::exists(dir / "caisse.db"));
}

}  // namespace
}  // namespace caisse::commands
