// What a host (the window or the test host) drives: one setup on its main
// thread before the page loads, then calls. Type-erased over the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace caisse::commands {

class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual void setup() = 0;
  // False when the name is none of the table's (the host answers not_found_text).
  virtual bool dispatch(std::string_view name, Payload payload, Responder respond) = 0;
};

template <class S>
class TableHost final : public CommandHost {
 public:
  TableHost(std::shared_ptr<const CommandTable<S>> table, std::function<Startup<S>()> setup_fn)
      : table_(std::move(table)), setup_fn_(std::move(setup_fn)) {}
  void setup() override {
    if (!startup_) startup_ = std::make_shared<const Startup<S>>(setup_fn_());
  }
  bool dispatch(std::string_view name, Payload payload, Responder respond) override {
    return dispatch_command(*table_, startup_, name, std::move(payload), std::move(respond));
  }

 private:
  std::shared_ptr<const CommandTable<S>> table_;  // never released while calls run: hosts live for the process
  std::function<Startup<S>()> setup_fn_;
  StartupRef<S> startup_;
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
