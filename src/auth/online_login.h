// The first sign-in of a member: online, with the e-mail address and the
// employee ID that the back office checks, then the choice of a PIN that the
// back office stores and sends back hashed in the next snapshot.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "db/record.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

// Request bodies; declaration order is the byte order of the keys.
struct LoginRequest {
  std::string activation_code;
  std::string email;
  static constexpr std::string_view json_name = "LoginRequest";
  static constexpr auto json_fields() {
    return std::tuple{json::field("activation_code", &LoginRequest::activation_code),
                      json::field("email", &LoginRequest::email)};
  }
};
struct PinRequest {
  std::string pin;
  std::string setup_token;
  static constexpr std::string_view json_name = "PinRequest";
  static constexpr auto json_fields() {
    return std::tuple{json::field("pin", &PinRequest::pin), json::field("setup_token", &PinRequest::setup_token)};
  }
};

// Both fields trimmed; keeps the member and setup token for choose_pin and
// answers the member's first name. No lock is held during the request.
Result<std::string> login_online(AppState& state, std::string_view email, std::string_view employee_code);

// Sends the PIN as typed with the kept setup token; once accepted, clears the
// token and the member's failure count, runs a sync pass to fetch the new
// hash and signs the member in with that PIN.
Status choose_pin(AppState& state, std::string_view pin);

}  // namespace caisse
