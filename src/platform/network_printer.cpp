#include "platform/network_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>
#include <memory>

namespace caisse {

namespace {

std::string system_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf.
  return strerror_r(err, buf, sizeof buf);
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

using Status = std::expected<void, std::string>;

Status connect_within(int fd, const addrinfo& ai, std::chrono::milliseconds timeout, const std::string& where) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(where + ": " + system_text(errno));
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(where + ": " + system_text(errno));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(where + ": connection timed out");
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(where + ": " + system_text(errno));
      if (n == 0) return std::unexpected(where + ": connection timed out");
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(where + ": " + system_text(errno));
    if (err != 0) return std::unexpected(where + ": " + system_text(err));
  }
  // Back to blocking: the send time-out below then bounds each stalled send.
  if (fcntl(fd, F_SETFL, flags) < 0) return std::unexpected(where + ": " + system_text(errno));
  return {};
}

// The length of the control character at k, 0 when there is none: C0
// controls, DEL, and the C1 controls (U+0080..U+009F, in UTF-8 C2 80..C2 9F).
std::size_t control_at(std::string_view s, std::size_t k) {
  auto c = static_cast<unsigned char>(s[k]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) >= 0x80 &&
      static_cast<unsigned char>(s[k + 1]) <= 0x9F)
    return 2;
  return 0;
}

bool holds_control(std::string_view s) {
  for (std::size_t k = 0; k < s.size(); ++k)
    if (control_at(s, k) != 0) return true;
  return false;
}

// The address for an error text: each byte of a control character as \xNN,
// so the log never holds the raw character.
std::string shown(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size();) {
    std::size_t n = control_at(s, k);
    if (n == 0) {
      out += s[k++];
      continue;
    }
    for (; n > 0; --n, ++k) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[k]));
  }
  return out;
}

}  // namespace

std::string network_printer_address(std::string_view target) {
  if (target.find(':') != std::string_view::npos) return std::string(target);
  return std::string(target) + ":" + std::string(NETWORK_PRINTER_PORT);
}

std::expected<void, std::string> send_to_network_printer(std::string_view target, std::string_view bytes,
                                                         NetworkTimeouts timeouts) {
  std::string address = network_printer_address(target);
  // The system's resolver would stop at a NUL and reach another host.
  if (holds_control(address)) return std::unexpected(shown(address) + ": invalid printer address (control character)");
  // Host and port split at the last colon; "[v6]:port" loses its brackets.
  auto colon = address.rfind(':');
  std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  bool port_ok = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
                 std::stoul(port) <= 65535;
  if (!port_ok) return std::unexpected(address + ": invalid port value");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) return std::unexpected(address + ": " + (rc == EAI_SYSTEM ? system_text(errno) : gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  if (!found) return std::unexpected(address + ": could not resolve to any addresses");
  const addrinfo& ai = *found;  // the first address only

  Socket sock(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol));
  if (sock.fd() < 0) return std::unexpected(address + ": " + system_text(errno));
  if (auto r = connect_within(sock.fd(), ai, timeouts.connect, address); !r) return r;

  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeouts.send.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeouts.send.count() % 1000) * 1000);
  if (setsockopt(sock.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    return std::unexpected(address + ": " + system_text(errno));

  std::size_t sent = 0;
  while (sent < bytes.size()) {
    std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, std::numeric_limits<std::int32_t>::max());
    // MSG_NOSIGNAL: a printer that resets the connection must not kill the till with SIGPIPE.
    ssize_t n = ::send(sock.fd(), bytes.data() + sent, chunk, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return std::unexpected(address + ": send timed out after " + std::to_string(sent) + " bytes");
    if (n < 0) return std::unexpected(address + ": " + system_text(errno));
    if (n == 0) return std::unexpected(address + ": the printer accepted no more bytes");
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace caisse
