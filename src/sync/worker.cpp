/*
 * Runs the till's background synchronisation, one cycle after another, on a detached thread. A
 * cycle records the newest clock reading, checks in the database that syncing is allowed, runs the
 * pass, fetches a few missing photos after a success, then sleeps. The worker's count of failed
 * passes sets the length of that sleep. The database lock is released before photos are downloaded
 * or an error is logged, so slow work does not hold it.
 */
#include "sync/worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include "db/events.h"
#include "db/meta.h"
#include "db/decoded_snapshot.h"
#include "lib/app_state.h"
#include "lib/log.h"
#include "platform/random.h"
#include "sync/backoffice.h"
#include "sync/sync_pass.h"

namespace caisse {

std::chrono::nanoseconds retry_delay(std::uint32_t n, std::uint8_t r) {
  // The exponent is clamped before the shift, so a huge n cannot shift past the integer's width.
  // With n = 3 and r = 128, base_s is 8, step_ns is 7,812,500 and the delay is 8 s + 1 s = 9 s; r
  // = 255 adds just under a quarter of the base.
  std::uint32_t exponent = std::min(n, RETRY_MAX_EXPONENT);
  std::int64_t base_s = std::min<std::int64_t>(std::int64_t{1} << exponent, RETRY_CAP_S);
  std::int64_t step_ns = base_s * 1'000'000'000 / 1024;
  return std::chrono::seconds(base_s) + std::chrono::nanoseconds(std::int64_t{r} * step_ns);
}

void sync_wait(AppState& state, std::chrono::nanoseconds duration) {
  auto wake = state.wake.lock();
  auto deadline = std::chrono::steady_clock::now() + duration;
  // The predicate ignores spurious wake-ups and ends the wait at once if the flag was set before
  // it began, so a change committed during a pass is not slept through.
  state.wake_signal.wait_until(wake.lock(), deadline, [&] { return *wake; });
  *wake = false;
}

std::vector<std::string> pick_missing_photos(const AppState& state, const std::vector<Product>& products) {
  std::vector<std::string> out;
  for (const Product& p : products) {
    if (out.size() >= PHOTOS_PER_PASS) break;
    if (!p.active || !p.photo) continue;
    std::error_code ec;
    // Looks at a link itself, not its target; a lookup that fails counts as missing.
    auto status = std::filesystem::symlink_status(photo_path(state, *p.photo), ec);
    if (ec || !std::filesystem::exists(status)) out.push_back(*p.photo);
  }
  return out;
}

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A short write loops on with the remaining bytes, but a return of 0 is a failure, since
    // retrying it might never end.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Written under the name with ".part", synced, then renamed into place, so a
// photo file is whole or absent. Whatever sits at the ".part" name (a stale
// download, a planted link) is removed without being followed and the file
// is made anew: the bytes never land outside the photos folder.
bool store_photo(const std::filesystem::path& target, std::string_view bytes) {
  auto part = target;
  part += ".part";
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return false;
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // close stands left of && so that the descriptor is released even when writing failed.
  ok = ::close(fd) == 0 && ok;
  // rename replaces a link at the target itself, never what it points to.
  ok = ok && ::rename(part.c_str(), target.c_str()) == 0;
  if (!ok) (void)::unlink(part.c_str());
  return ok;
}

}  // namespace

PhotoStep download_photos(AppState& state, std::string_view server, const std::vector<std::string>& photos) {
  PhotoStep step;
  if (!state.backoffice) {
    step.complete = false;
    return step;
  }
  for (const std::string& photo : photos) {
    std::string address = photo.starts_with("/") ? std::string(server) + photo : photo;
    if (!backoffice::check_server_address(address)) continue;
    http::Request request;
    request.url = address;
    // One byte above the maximum, so an oversized body can be told from one of exactly 3,000,000
    // bytes, which is kept.
    request.body_limit = PHOTO_READ_LIMIT;
    auto outcome = state.backoffice->send(request);
    if (!outcome) {
      // A request that cannot even be built is skipped like a refused
      // address; only one that got no answer ends the step.
      if (outcome.error().kind == http::Failure::CannotBuild) continue;
      step.complete = false;
      return step;
    }
    const auto target = photo_path(state, photo);
    // The empty file settles the photo: pick_missing_photos finds it present and does not ask
    // again. It is not counted in stored.
    if (outcome->status >= 400 && outcome->status <= 499) {
      (void)store_photo(target, "");
      continue;
    }
    if (outcome->status < 200 || outcome->status > 299) continue;
    if (outcome->body_error || outcome->body.size() > PHOTO_MAX_BYTES) continue;
    if (store_photo(target, outcome->body)) ++step.stored;
  }
  return step;
}

SyncWorker::SyncWorker(AppState& state, SyncWorkerHooks hooks) : state_(state), hooks_(std::move(hooks)) {
  if (!hooks_.sleep) hooks_.sleep = sync_wait;
  if (!hooks_.random_byte)
    hooks_.random_byte = [] {
      std::uint8_t b = 0;
      (void)random_bytes(std::span<std::uint8_t>(&b, 1));
      return b;
    };
}

void SyncWorker::guard_clock() {
  const std::int64_t now_ms = state_.clock.now().unix_ms;
  Status written;
  {
    auto db = state_.db.lock();
    auto max_seen = meta_get_i64(*db, meta_key::max_seen);
    if (!max_seen) return;
    // max_seen moves only forward here: a clock set back leaves it alone.
    if (now_ms > *max_seen) written = meta_set_i64(*db, meta_key::max_seen, now_ms);
  }
  if (!written) write_log(state_, written.error().detail);
}

bool SyncWorker::may_sync() {
  auto db = state_.db.lock();
  auto device_code = meta_get(*db, meta_key::device_code);
  if (!device_code || !*device_code) return false;
  // A failed read of either value answers no, just as a revoked till does.
  auto revoked = meta_get_i64(*db, meta_key::revoked);
  return revoked && *revoked == 0;
}

void SyncWorker::photo_step() {
  std::string server;
  std::vector<std::string> photos;
  {
    auto db = state_.db.lock();
    auto stored_server = meta_get(*db, meta_key::server);
    if (!stored_server || !*stored_server) return;
    auto snapshot = load_snapshot(*db);
    if (!snapshot || !*snapshot) return;
    server = **stored_server;
    photos = pick_missing_photos(state_, (*snapshot)->snapshot.products);
  }
  PhotoStep step = download_photos(state_, server, photos);
  if (step.complete && step.stored > 0 && state_.notify) state_.notify();
}

void SyncWorker::cycle() {
  guard_clock();
  if (may_sync()) {
    if (sync_now(state_)) {
      photo_step();
      failed_passes_ = 0;
    } else if (failed_passes_ < std::numeric_limits<std::uint32_t>::max()) {
      // Stops at the maximum, because wrapping to 0 would select the normal period. A cycle that
      // may not sync leaves the count unchanged.
      ++failed_passes_;
    }
  }
  auto pause = failed_passes_ == 0 ? std::chrono::nanoseconds(SYNC_PERIOD) : retry_delay(failed_passes_, hooks_.random_byte());
  hooks_.sleep(state_, pause);
}

void SyncWorker::run() {
  for (;;) cycle();
}

std::expected<void, std::string> start_sync_thread(std::shared_ptr<AppState> state) {
  try {
    // The shared_ptr is captured by value because SyncWorker keeps a plain reference: the copy
    // keeps the state alive as long as the thread.
    std::thread thread([state] {
      pthread_setname_np(pthread_self(), "synchronisation");
      SyncWorker(*state).run();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

}  // namespace caisse
