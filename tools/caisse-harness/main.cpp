// The test host: the till's core and dispatcher behind HTTP on 127.0.0.1, so
// the page can be tested in a headless browser. Never shipped.
//   caisse-harness --data DIR --port N [--probe]
//   POST /__invoke/<name>  body: the arguments → 200 with the bridge's envelope
//   GET  /__events         Server-Sent Events, one "caisse" per emit
//   POST /__clock          {"advance_ms":N} moves the core's clocks forward
//   GET  /__asset/<path>   the photos, under the same rules as the window
//   GET  /                 the embedded page, same policy but connect-src 'self'
// --probe serves the test-only commands instead of the till's.
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "../../tests/support/probe_commands.h"
#include "commands/command_host.h"
#include "platform/app_context.h"
#include "platform/photo_scope.h"

namespace {

using namespace caisse;

struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
  bool stopping = false;
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
  }
  void emit() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
};

std::unique_ptr<commands::CommandHost> probe_host(commands::HostEnv env) {
  auto setup = [env]() -> commands::Startup<probe::ProbeState> {
    auto dir = env.data_folder();
    if (!dir) return std::unexpected(with_detail(app_error(code::database, msg::no_data_folder), dir.error()));
    std::error_code ec;
    std::filesystem::create_directories(*dir / "photos", ec);
    auto state = std::make_shared<probe::ProbeState>();
    state->notify = env.notify;
    if (auto allowed = env.allow_photos(*dir / "photos"); !allowed)
      std::fprintf(stderr, "photos : %s\n", allowed.error().c_str());
    return state;
  };
  return std::make_unique<commands::TableHost<probe::ProbeState>>(probe::probe_table(), setup);
}

int usage() {
  std::fprintf(stderr, "usage: caisse-harness --data DIR --port N [--probe]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data;
  int port = -1;
  bool probe = false;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--data" && k + 1 < argc) data = argv[++k];
    else if (a == "--port" && k + 1 < argc) port = std::atoi(argv[++k]);
    else if (a == "--probe") probe = true;
    else return usage();
  }
  if (data.empty() || port < 0 || port > 65535) return usage();

  // SIGTERM ends the server from a thread of its own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto context = platform::build_app_context(platform::EmbeddedAssets(platform::page_asset_table()));
  auto events = std::make_shared<Events>();
  auto photos = std::make_shared<platform::PhotoScope>();
  commands::HostEnv env;
  env.data_folder = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
  env.notify = [events] { events->emit(); };
  env.allow_photos = [photos](const std::filesystem::path& folder) { return photos->allow(folder); };
  env.test_secrets_file = data / "test-secrets.json";
  env.clock_advance_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  std::unique_ptr<commands::CommandHost> host = probe ? probe_host(env) : commands::make_app_host(env);
  host->setup();

  httplib::Server server;
  // Idle kept-alive connections must not hold up the stop on SIGTERM.
  server.set_keep_alive_timeout(1);
  // Headers and body go out in separate writes: without this, Nagle's algorithm
  // holds the second until the client's delayed acknowledgement, about 40 ms
  // per call on a kept-alive connection. Accepted sockets inherit it.
  server.set_tcp_nodelay(true);
  server.Post(R"(/__invoke/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    auto payload = commands::Payload::of_text(req.body);
    auto promise = std::make_shared<std::promise<commands::Answer>>();
    auto future = promise->get_future();
    if (!host->dispatch(name, std::move(payload), [promise](commands::Answer a) { promise->set_value(std::move(a)); }))
      promise->set_value(commands::text_answer(commands::not_found_text(name)));
    // With the charset named, cpp-httplib leaves the answer uncompressed: it
    // would brotli a 4 MB catalogue at its slowest setting for every call
    // (seconds), a cost the window's bridge never pays.
    res.set_content(commands::envelope(future.get()), "application/json; charset=utf-8");
  });
  server.Get("/__events", [&](const httplib::Request&, httplib::Response& res) {
    std::uint64_t seen;
    {
      std::lock_guard lock(events->mutex);
      seen = events->count;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [events, seen](std::size_t, httplib::DataSink& sink) mutable {
      static const std::string hello = ": caisse\n\n";
      std::unique_lock lock(events->mutex);
      events->changed.wait_for(lock, std::chrono::seconds(15), [&] { return events->count != seen || events->stopping; });
      if (events->stopping) return false;
      std::string chunk;
      while (seen < events->count) {
        ++seen;
        chunk += "event: caisse\ndata: null\n\n";
      }
      lock.unlock();
      if (chunk.empty()) chunk = hello;  // keeps the connection alive and notices a closed client
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.Post("/__clock", [&](const httplib::Request& req, httplib::Response& res) {
    auto v = json::parse_value(req.body);
    const json::Value* advance = v && v->is_object() && v->contains("advance_ms") ? &(*v)["advance_ms"] : nullptr;
    if (!advance || !advance->is_number_unsigned()) {
      res.status = 400;
      res.set_content("{\"error\":\"expected {\\\"advance_ms\\\":N}\"}", "application/json");
      return;
    }
    *env.clock_advance_ms += static_cast<std::int64_t>(advance->get<std::uint64_t>());
    res.set_content("{\"advance_ms\":" + std::to_string(env.clock_advance_ms->load()) + "}", "application/json");
  });
  server.Get(R"(/__asset/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    // The path arrives decoded once by the server, as the window's scheme decodes it.
    auto file = photos->resolve(req.matches[1].str());
    if (!file) {
      res.status = 404;
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(body, "application/octet-stream");
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    auto body = context.assets.get(path);
    if (!body) {
      res.status = 404;
      return;
    }
    if (path.ends_with(".html"))
      res.set_header("Content-Security-Policy", platform::csp_header(context, path, "'self'"));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(*body, std::string(platform::asset_content_type(path)));
  });

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "caisse-harness: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    events->stop();
    server.stop();
  });
  std::printf("ready http://127.0.0.1:%d/\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  stopper.join();
  std::_Exit(0);  // the core's threads are never joined
}
