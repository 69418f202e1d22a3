// A till driven through its own command host (the table and the dispatcher
// of the window and the test host, a worker thread per call) on an
// encrypted store in a temporary folder: a generated catalogue, a member
// signed in with a PIN, the register open. Whatever the benchmarks set up
// beyond that is written through a second connection to the same file, the
// way another process would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/command_host.h"
#include "db/json.h"
#include "lib/app_state.h"
#include "support/store_fixture.h"

namespace caisse::bench {

inline constexpr std::int64_t MANAGER = 100;  // the first member of the generated staff can correct
inline constexpr const char* PIN = "123456";

class HostedTill {
 public:
  explicit HostedTill(std::size_t products);

  commands::Answer call(const std::string& name, json::Value args);
  // The body of a value answer; anything else throws.
  std::string call_ok(const std::string& name, json::Value args);

  // `count` sales of a closed register session, each with its confirmed
  // event, in one transaction of the second connection.
  void add_history(std::size_t count);
  // `count` sales of the open session, their events waiting to be sent.
  void add_open_sales(std::size_t count);

  // The second connection's own state, the manager signed in on it too.
  AppState& direct() { return *direct_; }

 private:
  void add_sales(std::size_t count, const std::string& session, const char* prefix, bool confirmed);

  test::TempDir dir_;
  std::unique_ptr<commands::CommandHost> host_;
  std::unique_ptr<AppState> direct_;
  std::string open_session_;
  std::size_t added_ = 0;
};

// The process's resident set, in MiB (0 when unknown).
double resident_mib();

}  // namespace caisse::bench
