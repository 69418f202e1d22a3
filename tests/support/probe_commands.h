// Test-only commands over a small state, so the frame (decoding, the three
// answer forms, logging, events, concurrency) can be driven through the
// window's bridge, the test host and unit tests alike. Never in the till.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.h"
#include "db/values.h"
#include "print/printer.h"

namespace caisse::probe {

// The mutex guards log_lines, which the log sink may fill from several threads; a test should hold
// it while reading them.
struct ProbeState {
  std::function<void()> notify;
  std::mutex mutex;
  std::vector<std::string> log_lines;
};

// Each command stands for one way a handler can end: a value, nothing, a refusal, a failure with
// detail, or an exception. Tests rely on the names and texts, so they change together.
inline std::shared_ptr<commands::CommandTable<ProbeState>> probe_table() {
  using namespace commands;
  using S = ProbeState;
  auto table = std::make_shared<CommandTable<S>>([](S& s, std::string line) {
    std::lock_guard lock(s.mutex);
    s.log_lines.push_back(std::move(line));
  });
  table->add(command<S>(
      "test_echo",
      [](S&, std::string text, std::int64_t n, bool flag, Money amount,
         std::optional<std::string> note) -> Result<json::Value> {
        json::Value v = json::Value::object();
        v["text"] = text;
        v["n"] = n;
        v["flag"] = flag;
        // The amount goes out as text while n stays a number: 500 becomes "500".
        v["amount"] = std::to_string(amount.v);
        // An absent note is written as an explicit null, so the key is present in each answer.
        v["note"] = note ? json::Value(*note) : json::Value(nullptr);
        return v;
      },
      Arg<std::string>{"text"}, Arg<std::int64_t>{"n"}, Arg<bool>{"flag"}, Arg<Money>{"amount"},
      OptArg<std::string>{"note"}));
  table->add(command<S>("test_null", [](S&) -> Status { return {}; }));
  table->add(command<S>("test_text", [](S&) -> Result<std::string> { return std::string("Awa \"A\""); }));
  table->add(command<S>("test_refuse", [](S&) -> Status { return fail_with(code::locked, msg::locked); }));
  table->add(command<S>("test_storage", [](S&) -> Status {
    return fail(with_detail(app_error(code::storage, msg::storage_failed), "disk I/O error"));
  }));
  // Fails with the same code and message as test_storage but is registered as quiet; its own
  // detail text lets a test search the log for it.
  table->add(quiet_command<S>("test_quiet", [](S&) -> Status {
    return fail(with_detail(app_error(code::storage, msg::storage_failed), "never logged"));
  }));
  // Leaves by an exception instead of a Status, to exercise what the caller does with one.
  table->add(command<S>("test_throw", [](S&) -> Status { throw std::runtime_error("handler died"); }));
  table->add(command<S>("test_emit", [](S& s) -> Status {
    // An empty std::function throws when called, so a state without a notifier must skip it.
    if (s.notify) s.notify();
    return {};
  }));
  // A record's answer keeps its declaration order, which is not byte order.
  table->add(command<S>("test_printer", [](S&) -> Result<Printer> { return Printer{}; }));
  // Sleeps on the calling thread without holding the state's mutex, so other commands can run and
  // log meanwhile.
  table->add(command<S>(
      "test_wait",
      [](S&, std::int64_t ms) -> Result<std::int64_t> {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return ms;
      },
      Arg<std::int64_t>{"ms"}));
  return table;
}

}  // namespace caisse::probe
