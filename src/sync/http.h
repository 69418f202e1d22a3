// The HTTP client the till talks to the back office with: one narrow
// interface (so the shared state holds one client and tests can bound its
// time-outs) and its libcurl implementation over the system's CA store.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace caisse::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // sent as given
  std::optional<std::string> body;  // sent with the headers above
  // Bytes of the body read at most; more ends the reading with a body error.
  std::size_t body_limit = std::numeric_limits<std::size_t>::max();
};

struct Response {
  int status = 0;
  Headers headers;  // names in lower case
  std::string body;
  // Set when the body could not be read whole (time-out, dropped
  // connection, over the limit): the status and headers still hold.
  std::optional<std::string> body_error;
};

struct Failure {
  enum Kind {
    CannotBuild,  // the address or a header was refused before sending
    NoAnswer,     // name resolution, connection, TLS, time-out before the status
  } kind = NoAnswer;
  std::string text;
};

using Outcome = std::expected<Response, Failure>;

struct Timeouts {
  std::chrono::milliseconds connect{6000};
  std::chrono::milliseconds headers{30000};  // from sending, connection included
  std::chrono::milliseconds body{30000};     // from the end of the headers
  bool operator==(const Timeouts&) const = default;
};

// What a client is built from.
struct Config {
  Timeouts timeouts;
  std::string user_agent;
  bool follow_redirects = false;
};

}  // namespace caisse::http

namespace caisse {
// The interface the shared state holds (declared ahead in lib/app_state.h).
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Blocking; safe to call from several threads at once.
  virtual http::Outcome send(const http::Request& request) const = 0;
  virtual const http::Config& config() const = 0;
};
}  // namespace caisse

namespace caisse::http {
using Client = ::caisse::HttpClient;

// A client over libcurl. Call it once before other threads start: it
// initialises libcurl globally the first time.
std::unique_ptr<Client> make_curl_client(Config config);

// True when the text holds a control character (C0, DEL or C1), which
// must never reach a header line.
bool has_control_character(std::string_view text);

}  // namespace caisse::http
