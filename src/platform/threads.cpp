/*
 * Starts pthreads directly, passing the name and function through the void pointer in one record.
 * A detached thread gets a heap record that it frees itself; a joined one uses a record on the
 * caller's stack, which outlives it because the caller waits. Both run the same trampoline, which
 * stops exceptions, but only the joined run reports them.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace caisse::platform {
namespace {

struct Start {
  std::string name;
  std::function<void()> fn;
  bool died = false;
};

void* trampoline(void* p) {
  auto* start = static_cast<Start*>(p);
  // Linux refuses names over 15 bytes, which would leave the thread unnamed; "receipt-printer-1"
  // becomes "receipt-printer".
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  try {
    start->fn();
  } catch (...) {
    start->died = true;
  }
  return nullptr;
}

void* detached_trampoline(void* p) {
  std::unique_ptr<Start> start(static_cast<Start*>(p));
  trampoline(start.get());
  return nullptr;
}

}  // namespace

std::expected<void, std::string> start_detached_thread(const std::string& name, std::function<void()> fn) {
  auto start = std::make_unique<Start>(Start{name, std::move(fn)});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t t;
  int rc = pthread_create(&t, &attr, detached_trampoline, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // Released only after a successful start; on failure the unique_ptr still frees the record.
  start.release();  // the thread owns it now
  return {};
}

std::expected<JoinedRun, std::string> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                                    std::function<void()> fn) {
  Start start{name, std::move(fn)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  if (rc == 0) rc = pthread_create(&t, &attr, trampoline, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // The join also makes the thread's write to died visible here.
  pthread_join(t, nullptr);
  return start.died ? JoinedRun::Died : JoinedRun::Finished;
}

}  // namespace caisse::platform
