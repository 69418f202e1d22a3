// The frame of every conversation with the back office: the vetted server
// address, the endpoint addresses, the judging of answers into the till's
// French errors, and the reading of accepted answers into records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/json.h"
#include "db/record.h"
#include "lib/error.h"
#include "sync/http.h"

namespace caisse {
struct AppState;
struct Paired;
}

namespace caisse::backoffice {

inline constexpr std::string_view APP_VERSION = "0.2.0";
inline constexpr std::string_view USER_AGENT = "balvo-caisse/0.2.0";
inline constexpr std::string_view ADDRESS_TEMPLATE = "{}/api/v1/pos/{}";
inline constexpr std::string_view AUTHORIZATION_TEMPLATE = "Device {}";

namespace path {
inline constexpr std::string_view pair = "devices/pair/";
inline constexpr std::string_view login = "auth/login/";
inline constexpr std::string_view pin = "auth/pin/";
inline constexpr std::string_view push = "sync/push/";
inline constexpr std::string_view snapshot = "sync/snapshot/";
}  // namespace path

// Trims, drops the final "/"s, parses by the WHATWG URL Standard and accepts
// https, or http to "localhost" / "127.0.0.1". Gives the trimmed text as typed.
Result<std::string> check_server_address(std::string_view typed);

// "{server}/api/v1/pos/{path}".
std::string endpoint(std::string_view server, std::string_view path);

// The client configuration of the till: the time-outs, no redirects.
http::Config backoffice_config();
// Sets the till's user agent on a client configuration.
http::Config set_user_agent(http::Config config);
// The client the shared state holds, built once at start-up.
std::unique_ptr<http::Client> make_backoffice_client();
// The same as open_store's factory.
std::expected<std::shared_ptr<HttpClient>, std::string> build_backoffice_client();

// A JSON POST to an endpoint, with the Authorization value when given.
http::Request post_json(std::string url, std::string body, std::optional<std::string> authorization);

// Sends and judges: 2xx and 304 come back unread, anything else is an AppError.
Result<http::Response> check_server_response(const http::Client& client, const http::Request& request);

// The standard reason phrase, or "<unknown status code>".
std::string_view reason_phrase(int status);

// Depth first, objects in byte order of their keys: the first text found.
std::optional<std::string> first_text(const json::Value& v);

AppError unreadable_answer(std::string detail);

// Reads an accepted answer's body into a record (or json::Value).
template <class R>
Result<R> read_server_answer(const http::Response& response) {
  if (response.body_error) return std::unexpected(unreadable_answer(*response.body_error));
  if constexpr (std::is_same_v<R, json::Value>) {
    auto v = json::parse_value(response.body);
    if (!v) return std::unexpected(unreadable_answer(v.error().full()));
    return std::move(*v);
  } else {
    auto r = json::parse<R>(response.body);
    if (!r) return std::unexpected(unreadable_answer(r.error().full()));
    return std::move(*r);
  }
}

// The stored server address and "Device {token}", read anew for every call:
// the address under the database lock, the token outside it.
struct Credentials {
  std::string server;
  std::string authorization;
};
Result<Credentials> server_credentials(AppState& state);

// The shared client of the state, or "network" when none was built.
Result<http::Response> send_checked(AppState& state, const http::Request& request);

// The pairing request's body, keys in byte order.
struct PairingRequest {
  std::string app_version{APP_VERSION};
  std::string code;
  std::string install_id;
  std::string name;
  static constexpr std::string_view json_name = "PairingRequest";
  static constexpr auto json_fields() {
    return std::tuple{json::field("app_version", &PairingRequest::app_version), json::field("code", &PairingRequest::code),
                      json::field("install_id", &PairingRequest::install_id), json::field("name", &PairingRequest::name)};
  }
};
// POST devices/pair/ without Authorization, read as Paired (its token and
// pepper checked for control characters).
Result<Paired> post_pairing(AppState& state, std::string_view server, const PairingRequest& request);

// A text from the server that will go into a header line later (the device
// token, the snapshot version): a control character makes the answer unreadable.
Status check_header_text(std::string_view text, std::string_view what);

}  // namespace caisse::backoffice
