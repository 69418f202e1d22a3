// The sync worker: the thread "synchronisation" that, for the life of the
// process, guards the clock, runs a sync pass when the till is paired and not
// revoked, downloads missing product photos after a success, and sleeps 30 s
// (or backs off after failures) until woken by a committed change.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth/wake_sync.h"
#include "lib/error.h"
#include "selling/photos.h"

namespace caisse {

struct AppState;
struct Product;

inline constexpr std::chrono::seconds SYNC_PERIOD{30};
inline constexpr std::uint32_t RETRY_MAX_EXPONENT = 9;
inline constexpr std::int64_t RETRY_CAP_S = 300;
inline constexpr std::size_t PHOTOS_PER_PASS = 20;
inline constexpr std::size_t PHOTO_MAX_BYTES = 3'000'000;
inline constexpr std::size_t PHOTO_READ_LIMIT = PHOTO_MAX_BYTES + 1;

// base + r × ⌊base × 10^9 / 1024⌋ ns, base = min(2^min(n, 9), 300) s; n ≥ 1.
std::chrono::nanoseconds retry_delay(std::uint32_t failed_passes, std::uint8_t random_byte);

// Waits until the wake flag is set or the duration has passed, then clears it.
void sync_wait(AppState& state, std::chrono::nanoseconds duration);
// wake_sync (auth/wake_sync.h) ends the sleep of sync_wait at once.

// photo_path (selling/photos.h) names each photo's file.
// Up to 20 photo texts of active products whose file is missing, in order.
std::vector<std::string> pick_missing_photos(const AppState& state, const std::vector<Product>& products);

struct PhotoStep {
  int stored = 0;
  bool complete = true;  // false when a request got no answer
};
PhotoStep download_photos(AppState& state, std::string_view server, const std::vector<std::string>& photos);

// What a test replaces: the sleep and the random byte of the jitter.
struct SyncWorkerHooks {
  std::function<void(AppState&, std::chrono::nanoseconds)> sleep = sync_wait;
  std::function<std::uint8_t()> random_byte;  // default: the system's random source
};

class SyncWorker {
 public:
  explicit SyncWorker(AppState& state, SyncWorkerHooks hooks = {});
  // One cycle: guard the clock, pass, photos, sleep.
  void cycle();
  [[noreturn]] void run();
  std::uint32_t failed_passes() const { return failed_passes_; }

 private:
  void guard_clock();
  bool may_sync();
  void photo_step();
  AppState& state_;
  SyncWorkerHooks hooks_;
  std::uint32_t failed_passes_ = 0;
};

// Starts the detached thread "synchronisation" over the shared state; the
// error is the system's text (setup turns it into its "internal" error).
std::expected<void, std::string> start_sync_thread(std::shared_ptr<AppState> state);

}  // namespace caisse
