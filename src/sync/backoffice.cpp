/*
 * Requests to the back-office server are built and sent here, and each outcome becomes either a
 * value or an AppError with a code, a message to show and a technical detail. Authenticated calls
 * take their address and header from server_credentials, while pairing is given the address and
 * sends no authorization. Both kinds can go through send_checked, which uses the client held in
 * AppState and leaves the sorting of statuses to check_server_response.
 */
#include "sync/backoffice.h"

#include "db/answers.h"
#include "db/meta.h"
#include "db/values.h"
#include "lib/app_state.h"
#include "sync/url.h"

namespace caisse::backoffice {

// Returns the address trimmed and without trailing slashes, so one typed with two slashes at the
// end comes back with none. https is accepted for any host, plain http only for localhost and
// 127.0.0.1. A parse failure keeps the parser's text as the detail.
Result<std::string> check_server_address(std::string_view typed) {
  std::string_view s = trim_white_space(typed);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  auto parsed = url::parse(s);
  if (!parsed) return std::unexpected(AppError{code::server, std::string(msg::server_address), parsed.error()});
  bool ok = parsed->scheme == "https" ||
            (parsed->scheme == "http" && parsed->host && (*parsed->host == "localhost" || *parsed->host == "127.0.0.1"));
  if (!ok) return fail_with(code::server, msg::server_https);
  return std::string(s);
}

std::string endpoint(std::string_view server, std::string_view path) {
  return fill(ADDRESS_TEMPLATE, {server, path});
}

http::Config set_user_agent(http::Config config) {
  config.user_agent = std::string(USER_AGENT);
  return config;
}

http::Config backoffice_config() {
  http::Config c;
  c.timeouts = http::Timeouts{std::chrono::seconds(6), std::chrono::seconds(30), std::chrono::seconds(30)};
  // A redirect is not followed but comes back as its own status, which check_server_response turns
  // into an error, 304 excepted.
  c.follow_redirects = false;
  return set_user_agent(std::move(c));
}

std::unique_ptr<http::Client> make_backoffice_client() { return http::make_curl_client(backoffice_config()); }

std::expected<std::shared_ptr<HttpClient>, std::string> build_backoffice_client() {
  return std::shared_ptr<HttpClient>(make_backoffice_client());
}

// Without an authorization the header is left out altogether, as pairing needs: it has no token
// yet.
http::Request post_json(std::string url, std::string body, std::optional<std::string> authorization) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  if (authorization) r.headers.emplace_back("Authorization", std::move(*authorization));
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// An unlisted status still gets a text, so the detail built from it is not cut short: 599 gives
// "599 <unknown status code>".
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Searches depth first and stops at the first string, even an empty one; numbers, booleans and
// nulls are passed over. For {"b": "x", "a": [1, "y"]} the result is "y", because key a is visited
// before b.
std::optional<std::string> first_text(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array() || v.is_object()) {
    // nlohmann's object is a std::map: its members come in byte order of their keys.
    for (const auto& e : v) {
      if (auto t = first_text(e)) return t;
    }
  }
  return std::nullopt;
}

AppError unreadable_answer(std::string detail) {
  return AppError{code::network, std::string(msg::server_unreadable), std::move(detail)};
}

// Any 2xx and 304 pass through unchanged. Everything else becomes an error, whose code tells a
// refusal by the server from a failure to get a usable answer.
Result<http::Response> check_server_response(const http::Client& client, const http::Request& request) {
  auto outcome = client.send(request);
  if (!outcome)
    return std::unexpected(AppError{code::network, std::string(msg::server_unreachable), outcome.error().text});
  http::Response& r = *outcome;
  if ((r.status >= 200 && r.status <= 299) || r.status == 304) return std::move(r);

  json::Value body;  // null unless a whole JSON body came
  // A body that broke off or is not JSON leaves the value null; the lookups below then find
  // nothing and the status alone decides.
  if (!r.body_error) {
    if (auto v = json::parse_value(r.body)) body = std::move(*v);
  }
  char digits[8];
  // The detail for a 404 reads "HTTP 404 Not Found".
  std::snprintf(digits, sizeof digits, "%03d", r.status);
  std::string detail = fill("HTTP {}", {std::string(digits) + " " + std::string(reason_phrase(r.status))});
  std::optional<std::string> server_code;
  if (body.is_object()) {
    auto it = body.find("code");
    if (it != body.end() && it->is_string()) server_code = it->get<std::string>();
  }
  auto error = [&](std::string_view code, std::string_view message) {
    return std::unexpected(AppError{code, std::string(message), detail});
  };
  // These four statuses lie within 400 to 499, so they must be tested before the general branch
  // below. A 401 or 409 with another server code, or none, falls through to that branch and is
  // reported as refused.
  if (r.status == 401 && server_code == "device_revoked") return error(code::device_revoked, msg::device_revoked);
  if (r.status == 409 && server_code == "seq_conflict") return error(code::device_revoked, msg::seq_conflict);
  if (r.status == 426) return error(code::too_old, msg::too_old);
  if (r.status == 429) return error(code::network, msg::too_many_tries);
  if (r.status >= 400 && r.status <= 499) {
    std::optional<std::string> text;
    if (body.is_object()) {
      auto it = body.find("detail");
      if (it != body.end()) text = first_text(*it);
    }
    // The "detail" member comes first; the whole body is searched only when that member is absent
    // or holds no string. {"code": "x", "detail": ["Too long"]} shows "Too long", although code
    // sorts before detail.
    if (!text) text = first_text(body);
    return error(code::refused, text ? std::string_view(*text) : msg::server_problem);
  }
  // What remains, such as 5xx and unfollowed redirects, counts as a network error, not as a
  // refusal.
  return error(code::network, msg::server_problem);
}

// `what` names the checked value in the detail; the text itself is not repeated there.
Status check_header_text(std::string_view text, std::string_view what) {
  if (http::has_control_character(text))
    return std::unexpected(unreadable_answer(std::string(what) + " holds a control character"));
  return {};
}

// The block around the database read releases the lock before the secret store is asked. A missing
// address or a missing token each means not paired, whereas a failed read is passed on as its own
// error.
Result<Credentials> server_credentials(AppState& state) {
  std::optional<std::string> server;
  {
    auto db = state.db.lock();
    server = TRY(meta_get(*db, meta_key::server));
  }
  auto token = TRY(state.secret_store->get(SECRET_DEVICE_TOKEN));
  if (!server || !token) return fail_with(code::not_paired, msg::not_paired);
  return Credentials{std::move(*server), fill(AUTHORIZATION_TEMPLATE, {*token})};
}

// With no client in the state, the caller gets the same code and message as for an unreachable
// server; only the detail differs.
Result<http::Response> send_checked(AppState& state, const http::Request& request) {
  if (!state.backoffice)
    return std::unexpected(AppError{code::network, std::string(msg::server_unreachable), "no HTTP client"});
  return check_server_response(*state.backoffice, request);
}

// The token is checked before it is handed back, since it later goes into an Authorization header,
// where a control character has no place. Nothing is stored here: keeping the address and token is
// left to the caller.
Result<Paired> post_pairing(AppState& state, std::string_view server, const PairingRequest& request) {
  auto req = post_json(endpoint(server, path::pair), json::to_text(request), std::nullopt);
  auto response = TRY(send_checked(state, req));
  auto paired = TRY(read_server_answer<Paired>(response));
  TRY_VOID(check_header_text(paired.token, "token"));
  return paired;
}

}  // namespace caisse::backoffice
