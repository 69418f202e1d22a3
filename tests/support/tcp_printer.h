// A network ticket printer on 127.0.0.1 for tests: it accepts every
// connection and keeps the bytes of each one, read to its end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace caisse::test {

class CapturingPrinter {
 public:
  CapturingPrinter();
  ~CapturingPrinter();
  CapturingPrinter(const CapturingPrinter&) = delete;
  CapturingPrinter& operator=(const CapturingPrinter&) = delete;

  std::uint16_t port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  // The bytes of each finished connection once `n` of them have ended (fewer
  // when the wait runs out).
  std::vector<std::string> wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Connections accepted so far, finished or not.
  std::size_t accepted() const;

 private:
  void run();

  int listen_fd_ = -1;
  int stop_fd_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t accepted_ = 0;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

// A listening socket on 127.0.0.1 with a zero backlog whose queue is already
// full, so a further connection attempt is never answered.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

// A bound, listening socket on 127.0.0.1 (port 0) and its port; -1 on failure.
int listen_loopback(int backlog, std::uint16_t& port, int rcvbuf = 0);

}  // namespace caisse::test
