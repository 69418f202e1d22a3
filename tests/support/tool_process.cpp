/*
 * Runs a helper program as a child process and learns the port it serves from its first output
 * line. start() prepares the environment, argument list and pipe, forks, points the child's
 * standard streams at the null device, the pipe and the error file, then waits for the ready line.
 * Once the child exists, a ToolProcess object owns its pid and the read end of the pipe, so an
 * early return ends the child through the destructor. stop() signals, reaps and closes, and leaves
 * the members in a state where calling it again is harmless.
 */
#include "support/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

namespace caisse::test {
namespace {

using Clock = std::chrono::steady_clock;

// The port of "ready http://127.0.0.1:N/", or 0.
int ready_port(const std::string& line) {
  static const std::string prefix = "ready http://127.0.0.1:";
  // The prefix ends in ":" and not "/", so a line that passes both tests is longer than the prefix
  // and the length below cannot wrap around.
  if (!line.starts_with(prefix) || !line.ends_with("/")) return 0;
  std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - 1);
  // With one to five digits and nothing else, stoi cannot throw or overflow. "99999" still passes
  // here and is refused by the range test below.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int port = std::stoi(digits);
  return port > 0 && port <= 65535 ? port : 0;
}

// This environment with HOME and the XDG folders moved under `own` (made
// here), so that nothing the tool writes for itself lands outside the test's
// folder; "NAME=value" texts.
std::expected<std::vector<std::string>, std::string> own_environment(const std::filesystem::path& own) {
  static const char* const kMoved[][2] = {{"HOME", "home"},           {"XDG_CACHE_HOME", "cache"},
                                          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                          {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "run"}};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool moved = false;
    // The "=" makes the whole name match: "HOME=/x" is dropped, while "HOMEPAGE=x" is kept.
    for (auto& m : kMoved) moved = moved || entry.starts_with(std::string(m[0]) + "=");
    // The old value is left out, not overridden, so that each moved name stands once in the list.
    if (!moved) env.emplace_back(entry);
  }
  for (auto& m : kMoved) {
    std::error_code ec;
    std::filesystem::create_directories(own / m[1], ec);
    if (ec) return std::unexpected((own / m[1]).string() + ": " + ec.message());
    env.push_back(std::string(m[0]) + "=" + (own / m[1]).string());
  }
  std::error_code ec;
  // The XDG rules want the runtime folder open to its owner alone.
  std::filesystem::permissions(own / "run", std::filesystem::perms::owner_all, ec);
  return env;
}

}  // namespace

std::expected<std::unique_ptr<ToolProcess>, std::string> ToolProcess::start(const std::filesystem::path& program,
                                                                            const std::vector<std::string>& args,
                                                                            const std::filesystem::path& stderr_file,
                                                                            std::chrono::milliseconds ready_within) {
  // Tested before the fork, because a failed exec in the child would show up here merely as an
  // early end of output.
  if (access(program.c_str(), X_OK) != 0) return std::unexpected(program.string() + " is not built");
  // The tool works in a folder of its own next to its error file.
  const std::filesystem::path own = stderr_file.string() + ".home";
  auto env_texts = own_environment(own);
  if (!env_texts) return std::unexpected(env_texts.error());
  int out[2];
  // Close-on-exec keeps the pipe out of other programs: a stray copy of the write end would hold
  // back the end of file that tells of a dead child.
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));

  // Everything the child touches is prepared before fork: only
  // async-signal-safe calls run between fork and exec.
  std::string program_text = program.string();
  std::string err_text = stderr_file.string();
  std::vector<std::string> all{program_text};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv and envp hold pointers into these strings, so `all` and env_texts must not change until
  // execve has run.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : *env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string own_text = own.string();
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::unexpected(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The tool ends with the test process, even one that crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal will come. The changed parent pid
    // shows that case.
    if (getppid() != parent) _exit(127);
    // A blocked signal stays blocked across exec. Without the empty mask, a test that blocks
    // SIGTERM would pass that on and stop() would have to wait for SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Opened before chdir, so a relative path still counts from the test's folder. The copy made
    // by dup2 stays open across exec.
    int err = open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) dup2(err, 2);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(own_text.c_str()) != 0) _exit(127);
    execve(program_text.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, read would not report end of file when the child ends.
  close(out[1]);

  std::unique_ptr<ToolProcess> p(new ToolProcess());
  p->pid_ = pid;
  p->stdout_fd_ = out[0];
  p->stderr_file_ = stderr_file;

  std::string line;
  const auto deadline = Clock::now() + ready_within;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected(program.filename().string() + " printed no ready line in time: " + line);
    pollfd pfd{p->stdout_fd_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char c;
    // One byte at a time: poll has promised at least that much, so the read does not block past
    // the deadline, and nothing after the newline is taken.
    ssize_t n = read(p->stdout_fd_, &c, 1);
    if (n == 0) {
      // Reaping first means the child has finished writing when its error file is read.
      p->stop();
      return std::unexpected(program.filename().string() + " ended before it was ready (" + line + "): " +
                             p->stderr_text());
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("read: ") + std::strerror(errno));
    }
    if (c == '\n') break;
    line += c;
  }
  p->port_ = ready_port(line);
  if (p->port_ == 0) return std::unexpected("unexpected first line: " + line);
  return p;
}

ToolProcess::~ToolProcess() { stop(); }

// Reads the file afresh at each call; a file that cannot be opened gives an empty text.
std::string ToolProcess::stderr_text() const {
  std::ifstream in(stderr_file_, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int ToolProcess::stop(std::chrono::milliseconds within) {
  // The test also keeps -1 away from kill, where it would mean all processes the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + within;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status_, WNOHANG)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Zero means still running after the deadline. A waitpid error gives -1 and skips the kill.
    if (done == 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
    }
    // The kernel may give a reaped pid to another process, so it is forgotten at once.
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  return status_;
}

}  // namespace caisse::test
