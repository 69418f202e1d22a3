// A test program built from the window's own sources: the probe commands
// behind the real bridge, test scripts injected into the page, and a report
// command that prints the page's findings and closes the window.
// Usage: caisse-shell-probe [--app-id ID] [--mode probe|app] [--script FILE]…
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/command_host.h"
#include "shell/shell.h"
#include "support/probe_commands.h"

namespace {

using namespace caisse;
using probe::ProbeState;

std::unique_ptr<commands::CommandHost> probe_host(commands::HostEnv env) {
  auto table = probe::probe_table();
  table->add(commands::command<ProbeState>(
      "test_report",
      [](ProbeState&, std::string report) -> Status {
        std::printf("REPORT %s\n", report.c_str());
        std::fflush(stdout);
        g_idle_add([](gpointer) -> gboolean { caisse::shell::quit(); return G_SOURCE_REMOVE; }, nullptr);
        return {};
      },
      commands::Arg<std::string>{"report"}));
  auto data = std::make_shared<std::string>();
  table->add(commands::command<ProbeState>("test_paths", [data](ProbeState&) -> Result<json::Value> {
    json::Value v = json::Value::object();
    v["data"] = *data;
    return v;
  }));
  auto setup = [env, data]() -> commands::Startup<ProbeState> {
    auto dir = env.data_folder();
    if (!dir) return std::unexpected(with_detail(app_error(code::database, msg::no_data_folder), dir.error()));
    *data = dir->string();
    std::error_code ec;
    std::filesystem::create_directories(*dir / "photos", ec);
    auto state = std::make_shared<ProbeState>();
    state->notify = env.notify;
    if (auto allowed = env.allow_photos(*dir / "photos"); !allowed)
      std::fprintf(stderr, "photos : %s\n", allowed.error().c_str());
    return state;
  };
  return std::make_unique<commands::TableHost<ProbeState>>(table, setup);
}

}  // namespace

int main(int argc, char** argv) {
  shell::ShellOptions options;
  bool probe = true;
  std::vector<char*> rest{argv[0]};
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--app-id" && k + 1 < argc) options.app_id = argv[++k];
    else if (a == "--mode" && k + 1 < argc) probe = std::strcmp(argv[++k], "probe") == 0;
    else if (a == "--script" && k + 1 < argc) {
      std::ifstream in(argv[++k]);
      std::stringstream ss;
      ss << in.rdbuf();
      options.extra_scripts.push_back(ss.str());
    } else rest.push_back(argv[k]);
  }
  if (probe) options.make_host = probe_host;
  options.on_focus = [] {
    std::printf("FOCUSED\n");
    std::fflush(stdout);
  };
  options.on_started = [] {
    std::printf("STARTED\n");
    std::fflush(stdout);
  };
  // A page whose commands all fail (a failed setup) reports through its title.
  options.on_page_title = [](const std::string& title) {
    if (!title.starts_with("REPORT ")) return;
    std::printf("%s\n", title.c_str());
    std::fflush(stdout);
    shell::quit();
  };
  int rest_argc = static_cast<int>(rest.size());
  _exit(shell::run(rest_argc, rest.data(), std::move(options)));
}
