// The window program: GTK 3 + WebKitGTK 4.1 around the core. `run` builds the
// application context on its own thread, guards against a second instance,
// runs setup on a thread of its own while it builds the window, serves the
// embedded page and the photos, and carries commands and the event "caisse"
// between the page and the core.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_host.h"

namespace caisse::shell {

struct ShellOptions {
  std::string app_id;  // empty: the till's identifier
  // The core behind the bridge; empty: the till's own (make_app_host).
  std::function<std::unique_ptr<commands::CommandHost>(commands::HostEnv)> make_host;
  // Test builds only: scripts run in the page at document start, and a hook
  // told when a second start handed over.
  std::vector<std::string> extra_scripts;
  std::function<void()> on_focus;
  std::function<void()> on_started;  // on the main thread after setup, once the window is built
  std::function<void(const std::string&)> on_page_title;
};

// Returns the exit status: 0 after the window closed or after handing over to
// the running instance, 1 when the shell cannot start, 101 when the context
// cannot be built.
int run(int argc, char** argv, ShellOptions options = {});

// Ends the event loop (test builds drive it).
void quit();

}  // namespace caisse::shell
