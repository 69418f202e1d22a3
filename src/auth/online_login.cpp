/*
 * Carries a first sign-in through two calls: login_online stores the member id and setup token,
 * and choose_pin spends them to register a PIN. Between the calls they live in
 * `login->pending_setup`, so choose_pin fails with "setup" when nothing is kept there. choose_pin
 * ends in the ordinary login_pin, which checks the PIN against the stored snapshot.
 */
#include "auth/online_login.h"

#include "auth/login.h"
#include "db/answers.h"
#include "db/sales.h"
#include "db/values.h"
#include "sync/backoffice.h"
#include "sync/sync_pass.h"

namespace caisse {

Result<std::string> login_online(AppState& state, std::string_view email, std::string_view employee_code) {
  // Filled in declaration order, so the employee code goes into `activation_code`. Both fields are
  // strings: swapping them would still compile.
  LoginRequest body{std::string(trim_white_space(employee_code)), std::string(trim_white_space(email))};
  backoffice::Credentials credentials = TRY(backoffice::server_credentials(state));
  http::Request request = backoffice::post_json(backoffice::endpoint(credentials.server, backoffice::path::login),
                                                json::to_text(body), std::move(credentials.authorization));
  http::Response response = TRY(backoffice::send_checked(state, request));
  LoggedIn answer = TRY(backoffice::read_server_answer<LoggedIn>(response));
  {
    auto login = state.login.lock();
    login->pending_setup = LoginState::PendingSetup{answer.membership_id, answer.setup_token};
  }
  return answer.first_name;
}

Status choose_pin(AppState& state, std::string_view pin) {
  LoginState::PendingSetup setup;
  {
    auto login = state.login.lock();
    if (!login->pending_setup) return fail_with(code::setup, msg::setup);
    // Copied, so that the request runs without the lock.
    setup = *login->pending_setup;
  }
  PinRequest body{std::string(pin), setup.setup_token};
  backoffice::Credentials credentials = TRY(backoffice::server_credentials(state));
  http::Request request = backoffice::post_json(backoffice::endpoint(credentials.server, backoffice::path::pin),
                                                json::to_text(body), std::move(credentials.authorization));
  http::Response response = TRY(backoffice::send_checked(state, request));
  // Any JSON value is an acceptance; an empty or broken body is not.
  TRY_VOID(backoffice::read_server_answer<json::Value>(response));
  {
    auto login = state.login.lock();
    // Reached only after an acceptance; a request that fails earlier keeps the token for another
    // attempt.
    login->pending_setup.reset();
  }
  {
    auto db = state.db.lock();
    // Must come before login_pin, which refuses a member with five failures even when the PIN is
    // right.
    TRY_VOID(set_pin_failures(*db, setup.membership_id, 0));
  }
  // login_pin needs the new hash in the stored snapshot, so a failed pass returns its error here
  // and signs nobody in.
  TRY_VOID(sync_now(state));
  return login_pin(state, setup.membership_id, pin);
}

}  // namespace caisse
