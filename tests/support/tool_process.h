// A test tool (caisse-harness, fake-backoffice) run as a child process: its
// first line of standard output must be "ready http://127.0.0.1:N/"; it is
// stopped with SIGTERM and reaped when the object goes, so a failing test
// leaves nothing running. Its standard error goes to a file the test can show.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace caisse::test {

class ToolProcess {
 public:
  // Starts program with args; waits at most ready_within for the ready line.
  static std::expected<std::unique_ptr<ToolProcess>, std::string> start(
      const std::filesystem::path& program, const std::vector<std::string>& args,
      const std::filesystem::path& stderr_file, std::chrono::milliseconds ready_within = std::chrono::seconds(20));

  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:N", without the final "/".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return pid_; }
  std::string stderr_text() const;

  // SIGTERM, then SIGKILL when it has not ended within `within`; gives the
  // wait status (or the one of the earlier stop).
  int stop(std::chrono::milliseconds within = std::chrono::seconds(10));

 private:
  ToolProcess() = default;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  int status_ = 0;
  std::filesystem::path stderr_file_;
};

}  // namespace caisse::test
