// The shared application state: one value for the life of the process,
// shared between the command workers and the sync thread.
//
// Lock order: `sync_lock` before `db`. `login`, `sync_health` and `wake` are
// each taken alone, to copy or update their content, never while another
// lock of the state is being taken.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/sqlite.h"
#include "lib/clock.h"
#include "platform/secret_store.h"

namespace caisse {

// The back-office HTTP client (built by the sync layer, sync/).
class HttpClient;

// Emits the page event "caisse"; safe from any thread, failures dropped.
using Notifier = std::function<void()>;

// A value behind its own mutex; reach it only through a Guard.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }
    // For condition variables.
    std::unique_lock<std::mutex>& lock() { return lock_; }

   private:
    friend class Locked;
    Guard(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

struct LoginState {
  struct PendingSetup {
    std::int64_t membership_id = 0;
    std::string setup_token;
  };
  struct Current {
    std::int64_t membership_id = 0;
    MonoTime last_activity{};
  };
  std::optional<PendingSetup> pending_setup;  // left by an online sign-in
  std::optional<Current> current;             // the signed-in member
};

struct SyncHealth {
  std::string problem;                  // message of the last failed pass
  std::optional<MonoTime> last_contact;  // last server answer
  bool too_old = false;                 // the server refused this version
};

struct AppState {
  std::unique_ptr<SecretStore> secret_store;
  std::filesystem::path data_dir;
  std::shared_ptr<HttpClient> backoffice;  // null when none was built (tests)
  Clock clock;
  Notifier notify;
  Locked<Db> db;
  Locked<LoginState> login;
  Locked<SyncHealth> sync_health;
  Locked<bool> wake;  // the sync worker should run now
  std::condition_variable wake_signal;
  std::mutex sync_lock;  // held for a whole sync pass, and by pairing
  std::mutex log_lock;   // private to write_log: rotation and append together

  AppState(std::unique_ptr<SecretStore> secrets, std::filesystem::path dir, std::shared_ptr<HttpClient> client,
           Clock c, Notifier n, Db connection)
      : secret_store(std::move(secrets)),
        data_dir(std::move(dir)),
        backoffice(std::move(client)),
        clock(std::move(c)),
        notify(std::move(n)),
        db(std::move(connection)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// Builds the back-office client; the error is the client's text.
using HttpClientFactory = std::function<std::expected<std::shared_ptr<HttpClient>, std::string>()>;

}  // namespace caisse
