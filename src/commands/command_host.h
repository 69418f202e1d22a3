// What a host (the window or the test host) drives: one setup, on any thread,
// and calls, which may come before setup has ended: they wait for its result
// on their own workers. Type-erased over the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace caisse::commands {

class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // Runs setup once; a later or concurrent call returns when the result is known.
  virtual void setup() = 0;
  // False when the name is none of the table's (the host answers not_found_text).
  // A known name is answered once setup has given its result, never before.
  virtual bool dispatch(std::string_view name, Payload payload, Responder respond) = 0;
};

template <class S>
class TableHost final : public CommandHost {
 public:
  TableHost(std::shared_ptr<const CommandTable<S>> table, std::function<Startup<S>()> setup_fn)
      : table_(std::move(table)), setup_fn_(std::move(setup_fn)), result_(promise_.get_future().share()) {}
  void setup() override {
    std::call_once(once_, [this] {
      try {
        promise_.set_value(std::make_shared<const Startup<S>>(setup_fn_()));
      } catch (...) {
        // The waiting calls answer "internal"; the caller sees the failure too.
        promise_.set_exception(std::current_exception());
        throw;
      }
    });
  }
  bool dispatch(std::string_view name, Payload payload, Responder respond) override {
    return dispatch_command(
        *table_, [result = result_] { return result.get(); }, name, std::move(payload), std::move(respond));
  }

 private:
  std::shared_ptr<const CommandTable<S>> table_;  // never released while calls run: hosts live for the process
  std::function<Startup<S>()> setup_fn_;
  std::once_flag once_;
  std::promise<StartupRef<S>> promise_;
  std::shared_future<StartupRef<S>> result_;  // set once, read by every worker
};

// What the host gives the till's setup.
struct HostEnv {
  std::function<std::expected<std::filesystem::path, std::string>()> data_folder;
  std::function<void()> notify;  // emits "caisse"; any thread
  std::function<std::expected<void, std::string>(const std::filesystem::path& photos)> allow_photos;
  // The test host's secret store is a file in its data folder; the till uses the system's.
  std::filesystem::path test_secrets_file;
  // The test host moves the core's clocks forward by this many milliseconds.
  std::shared_ptr<std::atomic<std::int64_t>> clock_advance_ms;
};

// The till's host: its command table over the shared state and its setup.
std::unique_ptr<CommandHost> make_app_host(HostEnv env);

}  // namespace caisse::commands
