// fake-backoffice --port N [--scenario FILE]: the fake back office on
// 127.0.0.1 for end-to-end runs. Prints "ready http://127.0.0.1:N/" once it
// listens and stops on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_backoffice.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string scenario_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--scenario" && i + 1 < argc) {
      scenario_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: fake-backoffice --port N [--scenario FILE]\n");
      return 2;
    }
  }
  caisse::fake::Value scenario = caisse::fake::Backoffice::sample_scenario();
  std::string dir = ".";
  if (!scenario_file.empty()) {
    auto loaded = caisse::fake::Backoffice::load_scenario(scenario_file);
    if (!loaded) {
      std::fprintf(stderr, "fake-backoffice: %s\n", loaded.error().c_str());
      return 2;
    }
    scenario = std::move(*loaded);
    auto slash = scenario_file.rfind('/');
    if (slash != std::string::npos) dir = scenario_file.substr(0, slash);
  }

  // Block the stop signals in every thread, then wait for one here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  caisse::fake::Backoffice backoffice(std::move(scenario), dir);
  if (!backoffice.start(port)) {
    std::fprintf(stderr, "fake-backoffice: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("ready http://127.0.0.1:%d/\n", backoffice.port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  backoffice.stop();
  return 0;
}
