#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <new>
#include <stdexcept>

#include "support/probe_commands.h"

namespace caisse::commands {
namespace {

using probe::ProbeState;
using S = ProbeState;

// Table, state and counter for one test. Each test builds its own, so commands added and log lines
// written in one test do not show in another.
struct Fixture {
  std::shared_ptr<CommandTable<S>> table = probe::probe_table();
  std::shared_ptr<S> state = std::make_shared<S>();
  // Atomic because handlers can run on several threads at once.
  std::atomic<int> handled{0};

  // The handlers capture this to reach the counter, so the fixture must outlive every call made
  // through its table.
  Fixture() {
    // Stand-ins with the argument lists of the till's commands, to check the texts the page gets.
    table->add(command<S>("open_register", [this](S&, Money m) -> Result<std::string> {
      ++handled;
      // Answers the decoded amount as text, which lets the cases below see how a fraction was
      // rounded.
      return std::to_string(m.v);
    }, Arg<Money>{"openingFloat"}));
    table->add(command<S>("z", [this](S&, std::optional<std::string> s) -> Result<std::string> {
      ++handled;
      // The marker makes an absent session visible in the answer, where it can be told from a
      // session that was given.
      return s ? *s : std::string("<none>");
    }, OptArg<std::string>{"session"}));
    table->add(command<S>("print_z", [this](S&, std::string) -> Status {
      ++handled;
      return {};
    }, Arg<std::string>{"session"}));
    // Two arguments of different types, to check which one is reported when both are wrong, and
    // the limits of a 64-bit integer.
    table->add(command<S>("login_pin", [this](S&, std::int64_t, std::string) -> Status {
      ++handled;
      return {};
    }, Arg<std::int64_t>{"membershipId"}, Arg<std::string>{"pin"}));
    table->add(command<S>("cancel_sale", [this](S&, std::string, bool) -> Status {
      ++handled;
      return {};
    }, Arg<std::string>{"uuid"}, Arg<bool>{"restock"}));
    table->add(quiet_command<S>("logout", [this](S&) -> Status {
      ++handled;
      return {};
    }));
  }

  // Each call wraps the same state in a new successful startup, so log lines add up from one call
  // to the next within a test.
  StartupRef<S> ok() const { return std::make_shared<const Startup<S>>(state); }
  Answer call(std::string_view name, std::string_view args, StartupRef<S> startup) {
    auto v = json::parse_value(args);
    EXPECT_TRUE(v.has_value()) << args;
    return call_command(*table, std::move(startup), name, Payload::of(*v));
  }
  Answer call(std::string_view name, std::string_view args) { return call(name, args, ok()); }
  // Copies the lines under the state's mutex, so the caller can compare them without holding the
  // lock.
  std::vector<std::string> log() {
    std::lock_guard lock(state->mutex);
    return state->log_lines;
  }
};

TEST(Dispatch, NamesMatchByteForByte) {
  Fixture f;
  EXPECT_EQ(f.call("test_null", "{}"), value_answer("null"));
  for (std::string_view name : {"Test_null", "test_null ", " test_null", "test_nul", "", "TEST_NULL"}) {
    Payload p = Payload::of(json::Value::object());
    // The two entry points refuse an unknown name differently: dispatch_command returns false,
    // while call_command answers with the text itself.
    EXPECT_FALSE(dispatch_command(*f.table, f.ok(), name, p, [](Answer) {})) << name;
    EXPECT_EQ(f.call(name, "{}"), text_answer("Command " + std::string(name) + " not found"));
  }
  EXPECT_EQ(f.handled.load(), 0);
}

TEST(Dispatch, ArgumentTexts) {
  Fixture f;
  // The part shared by every refusal of this argument. The cases add only the reason, either a
  // missing key, a wrong JSON type or an unreadable number.
  const std::string reg = "invalid args `openingFloat` for command `open_register`: ";
  // Each row is one call and its exact answer. Amounts round to a whole number with halves going
  // to the even side: "25000.5" gives 25000 and "25001.5" gives 25002. For membershipId,
  // 9223372036854775808 is one above the largest i64 and is refused as an invalid value, not an
  // invalid type, while -9223372036854775808 is the smallest i64 and passes. An array payload has
  // no keys, so it reads as a missing key.
  struct Case {
    std::string_view name, args;
    Answer want;
  } cases[] = {
      {"open_register", "{}", text_answer(reg + "command open_register missing required key openingFloat")},
      {"open_register", "[\"25000\"]", text_answer(reg + "command open_register missing required key openingFloat")},
      {"open_register", "{\"openingFloat\":5000}", text_answer(reg + "invalid type: integer `5000`, expected a string")},
      {"open_register", "{\"openingFloat\":\"25 000\"}", text_answer(reg + "nombre illisible")},
      {"open_register", "{\"openingFloat\":\"1e3\"}", text_answer(reg + "nombre illisible")},
      {"open_register", "{\"openingFloat\":\".5\"}", text_answer(reg + "nombre illisible")},
      {"open_register", "{\"openingFloat\":\"12.345\"}", text_answer(reg + "nombre illisible")},
      {"open_register", "{\"openingFloat\":null}", text_answer(reg + "invalid type: null, expected a string")},
      {"open_register", "{\"openingFloat\":\"25000\"}", value_answer("\"25000\"")},
      {"open_register", "{\"openingFloat\":\"25000.5\"}", value_answer("\"25000\"")},
      {"open_register", "{\"openingFloat\":\"25001.5\"}", value_answer("\"25002\"")},
      {"open_register", "{\"openingFloat\":\"-1\"}", value_answer("\"-1\"")},
      {"z", "{}", value_answer("\"<none>\"")},
      {"z", "{\"session\":null}", value_answer("\"<none>\"")},
      {"z", "{\"session\":\"s-1\"}", value_answer("\"s-1\"")},
      {"z", "{\"session\":5}", text_answer("invalid args `session` for command `z`: invalid type: integer `5`, expected a string")},
      {"print_z", "{\"session\":null}",
       text_answer("invalid args `session` for command `print_z`: invalid type: null, expected a string")},
      {"login_pin", "{\"membershipId\":12.5,\"pin\":7}",
       text_answer("invalid args `membershipId` for command `login_pin`: invalid type: floating point `12.5`, expected i64")},
      {"login_pin", "{\"membershipId\":12,\"pin\":123456}",
       text_answer("invalid args `pin` for command `login_pin`: invalid type: integer `123456`, expected a string")},
      {"login_pin", "{\"membershipId\":9223372036854775808,\"pin\":\"1\"}",
       text_answer("invalid args `membershipId` for command `login_pin`: invalid value: integer "
                   "`9223372036854775808`, expected i64")},
      {"login_pin", "{\"membershipId\":-9223372036854775808,\"pin\":\"1\"}", value_answer("null")},
      {"cancel_sale", "{\"uuid\":\"u\",\"restock\":\"true\"}",
       text_answer("invalid args `restock` for command `cancel_sale`: invalid type: string \"true\", expected a boolean")},
      // The first bad argument only, in declaration order.
      {"test_echo", "{\"n\":\"x\",\"text\":1}",
       text_answer("invalid args `text` for command `test_echo`: invalid type: integer `1`, expected a string")},
      {"test_echo", "{\"text\":\"a\",\"flag\":1}",
       text_answer("invalid args `n` for command `test_echo`: command test_echo missing required key n")},
      {"test_echo", "{\"text\":\"a\",\"n\":1,\"flag\":true,\"amount\":\"1500.50\",\"extra\":[1]}",
       value_answer("{\"amount\":\"1500\",\"flag\":true,\"n\":1,\"note\":null,\"text\":\"a\"}")},
      // Commands without arguments do not look at the payload.
      {"test_null", "[1,2]", value_answer("null")},
      {"test_text", "{}", value_answer("\"Awa \\\"A\\\"\"")},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.name, c.args), c.want) << c.name << " " << c.args;
}

// A bytes payload has no keys to look up, so a command that needs an argument refuses it with a
// text of its own. One without arguments still runs.
TEST(Dispatch, BytesPayload) {
  Fixture f;
  EXPECT_EQ(call_command(*f.table, f.ok(), "print_z", Payload::bytes()),
            text_answer("invalid args `session` for command `print_z`: command print_z expected a value for key "
                        "session but the IPC call used a bytes payload"));
  EXPECT_EQ(call_command(*f.table, f.ok(), "test_null", Payload::bytes()), value_answer("null"));
}

TEST(Dispatch, FailedSetupAnswersItsErrorAfterArguments) {
  Fixture f;
  // The detail "no HOME" is given so that the comparison with setup_error below shows that it does
  // not reach the page.
  auto failed = std::make_shared<const Startup<S>>(
      std::unexpected(with_detail(app_error(code::database, msg::no_data_folder), "no HOME")));
  const std::string setup_error =
      "{\"code\":\"database\",\"message\":\"Windows ne donne pas accès au dossier de la caisse. Redémarrez "
      "l'ordinateur.\"}";
  for (auto name : f.table->names()) {
    // These commands have required arguments, so an empty object would get them a missing key text
    // before the setup is looked at. The command z stays in the loop because its only argument is
    // optional. A new command with a required argument must be added here.
    if (name == "test_echo" || name == "test_wait" || name == "open_register" || name == "print_z" ||
        name == "login_pin" || name == "cancel_sale")
      continue;
    EXPECT_EQ(f.call(name, "{}", failed), (Answer{Answer::Kind::Error, setup_error})) << name;
  }
  // The same command both ways: with a good argument the setup's error is told, and with a missing
  // one the argument text wins.
  EXPECT_EQ(f.call("open_register", "{\"openingFloat\":\"5\"}", failed), (Answer{Answer::Kind::Error, setup_error}));
  EXPECT_EQ(f.call("open_register", "{}", failed),
            text_answer("invalid args `openingFloat` for command `open_register`: command open_register missing "
                        "required key openingFloat"));
  EXPECT_EQ(f.handled.load(), 0);
  EXPECT_TRUE(f.log().empty());
  // A null startup means that setup has given no result yet, which is a different answer from a
  // setup that failed.
  EXPECT_EQ(f.call("logout", "{}", nullptr),
            text_answer("state not managed for field `app` on command `logout`: setup has not run"));
}

TEST(Dispatch, HandlerFailuresAndTheLog) {
  Fixture f;
  EXPECT_EQ(f.call("test_refuse", "{}"),
            (Answer{Answer::Kind::Error,
                    "{\"code\":\"locked\",\"message\":\"Caisse verrouillée : saisissez votre PIN.\"}"}));
  // A refusal such as a locked till is an expected answer and leaves no log line, unlike the
  // storage failure that follows.
  EXPECT_TRUE(f.log().empty());
  auto storage = f.call("test_storage", "{}");
  EXPECT_EQ(storage.kind, Answer::Kind::Error);
  EXPECT_EQ(storage.body, error_payload_serialize(app_error(code::storage, msg::storage_failed)));
  // The log line joins the error's code and its detail, whereas the body sent to the page has the
  // cashier's message.
  EXPECT_EQ(f.log(), std::vector<std::string>{"storage : disk I/O error"});
  EXPECT_EQ(f.call("test_throw", "{}"), error_answer(app_error(code::internal, msg::internal)));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"storage : disk I/O error", "internal : handler died"}));
  EXPECT_EQ(f.call("test_quiet", "{}").kind, Answer::Kind::Error);
  // Still the two lines from before: test_quiet answers an error without logging it.
  EXPECT_EQ(f.log().size(), 2u);
}

// A handler that dies answers "internal" with the cashier's text only; the
// log says what killed it.
TEST(Dispatch, WhatKilledAHandlerIsLogged) {
  // Derives from std::exception yet is expected to be logged like the thrown int, as an unknown
  // exception.
  struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
  };
  Fixture f;
  // Between them these cover a standard exception, a value that is no exception object at all, and
  // a handler returning a Result with a value as well as ones returning a Status.
  f.table->add(command<S>("throw_logic", [](S&) -> Status { throw std::out_of_range("map::at"); }));
  f.table->add(command<S>("throw_int", [](S&) -> Status { throw 42; }));
  f.table->add(command<S>("throw_silent", [](S&) -> Status { throw Silent{}; }));
  f.table->add(command<S>("throw_bad_alloc", [](S&) -> Result<std::string> { throw std::bad_alloc(); }));
  struct Case {
    const char* name;
    const char* line;
  };
  // The texts after the colon come from what() where there is a usable one. The wording for
  // std::bad_alloc belongs to the standard library, so another library may need another line here.
  const Case cases[] = {
      {"test_throw", "internal : handler died"},
      {"throw_logic", "internal : map::at"},
      {"throw_int", "internal : unknown exception"},
      {"throw_silent", "internal : unknown exception"},
      {"throw_bad_alloc", "internal : std::bad_alloc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture and its log keeps growing, so each is checked against the size
    // just before its call.
    auto before = f.log().size();
    Answer a = f.call(c.name, "{}");
    EXPECT_EQ(a, error_answer(app_error(code::internal, msg::internal)));  // the detail is never sent
    EXPECT_EQ(envelope(a), "{\"ok\":false,\"error\":{\"code\":\"internal\",\"message\":\"La caisse a rencontré un problème. Recommencez.\"}}");
    auto log = f.log();
    // Fatal on purpose: back() on an empty log would be undefined behaviour.
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.back(), c.line);
  }
}

// A value's body is already JSON and goes in as it stands, and an error's body goes in as an
// object. A plain text becomes a JSON string, with its quotes escaped. The page can thus tell the
// last two apart by the type of error.
TEST(Dispatch, Envelopes) {
  EXPECT_EQ(envelope(value_answer("null")), "{\"ok\":true,\"value\":null}");
  EXPECT_EQ(envelope(error_answer(app_error(code::locked, msg::locked))),
            "{\"ok\":false,\"error\":{\"code\":\"locked\",\"message\":\"Caisse verrouillée : saisissez votre PIN.\"}}");
  EXPECT_EQ(envelope(text_answer("Command \"x\" not found")),
            "{\"ok\":false,\"error\":\"Command \\\"x\\\" not found\"}");
}

TEST(Dispatch, CallsRunConcurrentlyAndAllAreAnswered) {
  Fixture f;
  // Two handlers must be inside at the same time for either to go on. If calls ran one after the
  // other, this test would hang and not fail with a message.
  std::latch both(2);
  f.table->add(command<S>("latch", [&](S&) -> Status {
    both.arrive_and_wait();  // returns only once a second call is running too
    return {};
  }));
  std::promise<Answer> a, b;
  // Must return while its handler is still waiting, or the second call would never be sent to
  // release it.
  ASSERT_TRUE(dispatch_command(*f.table, f.ok(), "latch", Payload::of({}), [&](Answer x) { a.set_value(x); }));
  ASSERT_TRUE(dispatch_command(*f.table, f.ok(), "latch", Payload::of({}), [&](Answer x) { b.set_value(x); }));
  // Waiting for both answers here also keeps the latch and the promises, captured by reference, in
  // scope until the handlers have passed them.
  EXPECT_EQ(a.get_future().get(), value_answer("null"));
  EXPECT_EQ(b.get_future().get(), value_answer("null"));

  constexpr int calls = 64;
  std::vector<std::future<Answer>> answers;
  for (int k = 0; k < calls; ++k)
    answers.push_back(std::async(std::launch::async, [&f, k] {
      // Waits of 0 to 4 ms let calls finish in another order than they started. Each answer must
      // still match its own request: k = 7 sends 2 and expects 2. Forcing launch::async matters,
      // as deferred calls would run one by one in get().
      return f.call("test_wait", "{\"ms\":" + std::to_string(k % 5) + "}");
    }));
  for (int k = 0; k < calls; ++k) EXPECT_EQ(answers[k].get(), value_answer(std::to_string(k % 5)));
}

}  // namespace
}  // namespace caisse::commands
