// The test tools' HTTP servers send each answer at once on a kept-alive
// connection: the server's end of the connection has TCP_NODELAY, looked at
// in the running tool itself (its socket is duplicated with pidfd_getfd).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/store_fixture.h"
#include "support/tool_process.h"

namespace caisse {
namespace {

// Through syscall(2): glibc's declarations of these lack C linkage for C++.
int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_getfd(int pidfd, int fd) { return static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0)); }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Sends one kept-alive request and reads its answer's headers.
std::string ask(int sock, const std::string& request) {
  if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// TCP_NODELAY of the tool's socket whose peer is `client`, or why it cannot be read.
std::optional<int> peer_no_delay(pid_t pid, int client, std::string& why) {
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  if (getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len) != 0) return why = "getsockname", std::nullopt;
  Fd process(pidfd_open(pid));
  if (process.fd < 0) return why = std::string("pidfd_open: ") + std::strerror(errno), std::nullopt;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return why = "no " + fds, std::nullopt;
  std::vector<int> numbers;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') numbers.push_back(std::atoi(e->d_name));
  closedir(dir);
  why = "no socket of the tool has this client as its peer";
  for (int n : numbers) {
    Fd copy(pidfd_getfd(process.fd, n));
    if (copy.fd < 0) {
      why = std::string("pidfd_getfd: ") + std::strerror(errno);
      continue;
    }
    struct stat st {};
    if (fstat(copy.fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in peer{};
    len = sizeof peer;
    if (getpeername(copy.fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    if (!same_address(peer, mine)) continue;
    int on = -1;
    len = sizeof on;
    if (getsockopt(copy.fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) return why = "getsockopt", std::nullopt;
    return on;
  }
  return std::nullopt;
}

struct Tool {
  const char* program;
  std::vector<std::string> args;  // "{data}" stands for a fresh data folder
  std::string request;            // one it answers with 200, whatever was built with it
};

TEST(ToolServers, KeptAliveConnectionsHaveNoDelay) {
  const Tool tools[] = {
      {"caisse-harness", {"--data", "{data}", "--port", "0"},
       "POST /__invoke/state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
      {"fake-backoffice", {"--port", "0"}, "GET /__requests HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.program);
    std::filesystem::path program = std::filesystem::path(CAISSE_BINARY_DIR) / tool.program;
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << tool.program << " is not built in " CAISSE_BINARY_DIR;
    test::TempDir dir;
    std::vector<std::string> args = tool.args;
    for (auto& a : args)
      if (a == "{data}") a = (dir / "data").string();
    auto started = test::ToolProcess::start(program, args, dir / "stderr.txt");
    ASSERT_TRUE(started) << started.error();
    auto& process = **started;

    Fd sock(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(process.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    // Two answers on the one connection: it is kept alive, and still open when looked at.
    for (int k = 0; k < 2; ++k) {
      std::string head = ask(sock.fd, tool.request);
      ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
      ASSERT_EQ(head.find("Connection: close"), std::string::npos) << head;
      // Skip the body so that the next answer starts where it should.
      auto length = head.find("Content-Length: ");
      ASSERT_NE(length, std::string::npos) << head;
      std::size_t body = std::stoul(head.substr(length + 16));
      std::size_t have = head.size() - (head.find("\r\n\r\n") + 4);
      std::vector<char> rest(body > have ? body - have : 0);
      for (std::size_t got = 0; got < rest.size();) {
        ssize_t n = recv(sock.fd, rest.data() + got, rest.size() - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
      }
    }
    std::string why;
    auto no_delay = peer_no_delay(process.pid(), sock.fd, why);
    ASSERT_TRUE(no_delay.has_value()) << why;
    EXPECT_NE(*no_delay, 0);
  }
}

}  // namespace
}  // namespace caisse
