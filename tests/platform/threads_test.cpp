#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>

namespace caisse::platform {
namespace {

TEST(Threads, JoinedThreadHasTheStackAndReportsADeath) {
  std::size_t stack = 0;
  auto r = run_on_thread(8u << 20, "contexte", [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, JoinedRun::Finished);
  EXPECT_GE(stack, 8u << 20);
  auto died = run_on_thread(1 << 20, "x", [] { throw std::runtime_error("no"); });
  ASSERT_TRUE(died.has_value());
  EXPECT_EQ(*died, JoinedRun::Died);
}

TEST(Threads, DetachedThreadIsNamed) {
  std::promise<std::string> name;
  ASSERT_TRUE(start_detached_thread("synchronisation", [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name.set_value(buffer);
  }));
  EXPECT_EQ(name.get_future().get(), "synchronisation");
}

}  // namespace
}  // namespace caisse::platform
