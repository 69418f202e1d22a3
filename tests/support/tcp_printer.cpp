/*
 * Provides two loopback peers: one that records what is sent to it, and one that leaves connection
 * attempts hanging. The recording printer runs a single thread that accepts a connection, reads it
 * to its end and stores the bytes under the mutex, where waiting tests find them. A pipe wakes
 * that thread for shutdown. The silent listener needs no thread, because its filled queue does the
 * work.
 */
#include "support/tcp_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace caisse::test {

int listen_loopback(int backlog, std::uint16_t& port, int rcvbuf) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before listen, because accepted connections inherit the size from the listening socket.
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname then reports.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

CapturingPrinter::CapturingPrinter() {
  listen_fd_ = listen_loopback(16, port_);
  // The pipe has to exist before the thread starts, since run() polls both descriptors.
  if (listen_fd_ < 0 || ::pipe2(stop_fd_, O_CLOEXEC) != 0) throw std::runtime_error("listener");
  thread_ = std::thread([this] { run(); });
}

// One byte in the pipe ends the poll. The join comes before the closes, so the thread never uses a
// closed descriptor; clients must have ended their connections by then, as a read in progress does
// not watch the pipe.
CapturingPrinter::~CapturingPrinter() {
  char b = 0;
  (void)!::write(stop_fd_[1], &b, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_[0]);
  ::close(stop_fd_[1]);
}

void CapturingPrinter::run() {
  while (true) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so a stop wins over a connection that is still waiting.
    if (p[1].revents) return;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    {
      // Counted before reading, so a test can see a connection that is open but not finished.
      std::lock_guard lock(mu_);
      ++accepted_;
    }
    std::string bytes;
    char buf[65536];
    while (true) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the peer's end; an error such as a reset also closes the job, keeping what had
      // arrived.
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(bytes));
    cv_.notify_all();
  }
}

// Jobs pile up from construction on, so `n` is a total and not a number of new ones. The result is
// a copy.
std::vector<std::string> CapturingPrinter::wait_for(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return jobs_.size() >= n; });
  return jobs_;
}

std::size_t CapturingPrinter::accepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

SilentListener::SilentListener() {
  listen_fd_ = listen_loopback(0, port_);
  if (listen_fd_ < 0) throw std::runtime_error("listener");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  // Connect until one attempt stays unanswered: the accept queue is full.
  for (int k = 0; k < 8; ++k) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Kept open until destruction, since these connections are what fills the queue.
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    // No event within 200 ms means the attempt went unanswered, which is the state wanted.
    if (::poll(&p, 1, 200) == 0) break;
  }
}

SilentListener::~SilentListener() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

}  // namespace caisse::test
