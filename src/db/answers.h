// The back office's answers read into records: pairing, online sign-in and
// the push of send-queue events. They are only ever read, never written.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/record.h"

namespace caisse {

// The pairing answer; `token` and `pepper` are secrets: never log them.
struct Paired {
  std::int64_t device_id = 0;
  std::string token;
  std::string pepper;
  std::string code;
  std::string register_;  // `register` is a keyword
  std::string company;
  std::int64_t applied_seq = 0;
  bool operator==(const Paired&) const = default;
  static constexpr std::string_view json_name = "Paired";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("device_id", &Paired::device_id), field("token", &Paired::token),
                      field("pepper", &Paired::pepper),       field("code", &Paired::code),
                      field("register", &Paired::register_),  field("company", &Paired::company),
                      field("applied_seq", &Paired::applied_seq)};
  }
};

struct LoggedIn {
  std::int64_t membership_id = 0;
  std::string first_name;
  std::string setup_token;  // a secret
  bool operator==(const LoggedIn&) const = default;
  static constexpr std::string_view json_name = "LoggedIn";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("membership_id", &LoggedIn::membership_id), field("first_name", &LoggedIn::first_name),
                      field("setup_token", &LoggedIn::setup_token)};
  }
};

// The server's verdict on one pushed event: "accepted", "duplicate",
// "quarantined", or any other text.
struct PushResult {
  std::string uuid;
  std::string status;
  std::string error;  // absent: ""; null is refused
  bool operator==(const PushResult&) const = default;
  static constexpr std::string_view json_name = "PushResult";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("uuid", &PushResult::uuid), field("status", &PushResult::status),
                      field("error", &PushResult::error, Defaulted)};
  }
};

struct PushAnswer {
  std::vector<PushResult> results;
  bool operator==(const PushAnswer&) const = default;
  static constexpr std::string_view json_name = "PushAnswer";
  static constexpr auto json_fields() { return std::tuple{json::field("results", &PushAnswer::results)}; }
};

inline std::expected<Paired, JsonError> read_paired(std::string_view body) { return json::parse<Paired>(body); }
inline std::expected<LoggedIn, JsonError> read_logged_in(std::string_view body) {
  return json::parse<LoggedIn>(body);
}
inline std::expected<PushAnswer, JsonError> read_push_answer(std::string_view body) {
  return json::parse<PushAnswer>(body);
}

}  // namespace caisse
