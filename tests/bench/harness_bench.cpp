// The test host over HTTP: one `state` call on a kept-alive connection, and
// one on a fresh connection each time (the browser journeys use the former).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/store_fixture.h"
#include "support/tool_process.h"

namespace caisse {
namespace {

// The test host built beside this program, on a fresh data folder.
struct Host {
  test::TempDir dir;
  std::unique_ptr<test::ToolProcess> process;
  Host() {
    auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "caisse-harness";
    auto started = test::ToolProcess::start(program, {"--data", (dir / "data").string(), "--port", "0"}, dir / "stderr.txt");
    if (!started) throw std::runtime_error(started.error());
    process = std::move(*started);
  }
};

Host* host(benchmark::State& state) {
  static std::unique_ptr<Host> h = [] {
    try {
      return std::make_unique<Host>();
    } catch (const std::exception&) {
      return std::unique_ptr<Host>();
    }
  }();
  if (!h) state.SkipWithError("caisse-harness could not be started");
  return h.get();
}

// The client sends at once, as browsers and curl do: what is left is the server's.
void call_state(benchmark::State& state, httplib::Client& client) {
  client.set_tcp_nodelay(true);
  auto reply = client.Post("/__invoke/state", "{}", "application/json");
  if (!reply || reply->status != 200 || reply->body.rfind("{\"ok\":true", 0) != 0) state.SkipWithError("no answer");
}

void BM_TestHostStateKeptAlive(benchmark::State& state) {
  Host* h = host(state);
  if (!h) return;
  httplib::Client client("127.0.0.1", h->process->port());
  client.set_keep_alive(true);
  for (auto _ : state) call_state(state, client);
}
BENCHMARK(BM_TestHostStateKeptAlive)->Unit(benchmark::kMillisecond);

void BM_TestHostStateFreshConnection(benchmark::State& state) {
  Host* h = host(state);
  if (!h) return;
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", h->process->port());
    client.set_keep_alive(false);
    call_state(state, client);
  }
}
BENCHMARK(BM_TestHostStateFreshConnection)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace caisse
