/*
 * Runs the online sign-in of a till against a fake back office over HTTP. login_online checks the
 * e-mail and employee ID and leaves a pending setup; choose_pin sends the PIN with that setup's
 * token, then runs a sync pass and signs the member in. The state between the two calls is
 * LoginState::pending_setup, and much of what is checked here is when it is kept, replaced or
 * cleared. Pairing must come first, as both calls need a server to talk to.
 */
#include <gtest/gtest.h>

#include "auth/login.h"
#include "auth/online_login.h"
#include "auth/till_fixture.h"
#include "support/fake_backoffice.h"
#include "sync/backoffice.h"
#include "sync/http.h"
#include "sync/pairing.h"

namespace caisse {
namespace {

using namespace caisse::testing;
using namespace std::chrono_literals;

// Against the fake back office: the till paired with the code K7Q2, whose
// snapshot lists Awa (12) and Moussa (13), neither with a PIN yet.
class OnlineLogin : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so runs do not collide. The short timeouts keep a
  // stuck request from holding up the run.
  void SetUp() override {
    ASSERT_TRUE(fake.start(0));
    http::Config c;
    c.timeouts = {300ms, 300ms, 300ms};
    till.state->backoffice = http::make_curl_client(backoffice::set_user_agent(c));
  }
  // Pairing itself sends requests and notifies, so both records are reset for the tests to count
  // only what follows.
  void pair_till() {
    auto r = pair(*till.state, fake.url(), "K7Q2");
    ASSERT_TRUE(r) << r.error().message << " / " << r.error().detail;
    fake.clear_requests();
    till.notified = 0;
  }
  // Returns a copy made while the lock is held; the lock is released before the caller goes on to
  // sign in or choose a PIN.
  std::optional<LoginState::PendingSetup> pending() { return till.state->login.lock()->pending_setup; }
  Till till;
  fake::Backoffice fake;
};

TEST_F(OnlineLogin, SignInChoosePinAndBeSignedIn) {
  pair_till();
  // Starts with three failures so that the later 0 proves the chosen PIN reset the count.
  till.set_failures(12, 3);
  auto name = login_online(*till.state, "  awa@example.com\u00a0", "\u3000EMP-12\t");
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, "Awa");
  auto sent = fake.requests_to("auth/login/");
  ASSERT_EQ(sent.size(), 1u);
  // Spaces around both fields are trimmed, including the Unicode ones U+00A0 and U+3000, before
  // anything is sent.
  EXPECT_EQ(sent[0].body, R"({"activation_code":"EMP-12","email":"awa@example.com"})");
  EXPECT_EQ(sent[0].headers["authorization"].rfind("Device tok-", 0), 0u);
  EXPECT_FALSE(till.signed_in()) << "an online sign-in alone signs nobody in";
  EXPECT_EQ(till.notified, 0);
  ASSERT_TRUE(pending());
  // Read now because a successful choose_pin clears the setup, and the request body is compared
  // with this token afterwards.
  const std::string pending_token_seen = pending()->setup_token;

  // The PIN goes out as typed.
  auto chosen = choose_pin(*till.state, " 12345");
  ASSERT_TRUE(chosen) << chosen.error().message << " / " << chosen.error().detail;
  sent = fake.requests_to("auth/pin/");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"pin":" 12345","setup_token":")" + pending_token_seen + R"("})");
  EXPECT_FALSE(pending());
  EXPECT_EQ(till.failures(12), 0);
  ASSERT_TRUE(till.signed_in());
  EXPECT_EQ(till.signed_in()->membership_id, 12);
  EXPECT_EQ(current_user(*till.state)->first_name, "Awa");
  EXPECT_GE(till.notified, 2) << "the pass and the sign-in";
  // From now on the PIN works offline.
  logout(*till.state);
  // The leading space is part of the PIN: it was not trimmed when chosen, so it must be typed
  // again here.
  EXPECT_TRUE(login_pin(*till.state, 12, " 12345"));
}

// choose_pin names no member; the PIN goes to whoever the latest pending setup belongs to, here 13
// and not 12.
TEST_F(OnlineLogin, SecondSignInReplacesTheFirst) {
  pair_till();
  ASSERT_TRUE(login_online(*till.state, "awa@example.com", "EMP-12"));
  ASSERT_TRUE(login_online(*till.state, "moussa@example.com", "EMP-13"));
  ASSERT_TRUE(choose_pin(*till.state, "654321"));
  EXPECT_EQ(till.signed_in()->membership_id, 13);
}

TEST_F(OnlineLogin, Refusals) {
  EXPECT_EQ(login_online(*till.state, "awa@example.com", "EMP-12").error(),
            app_error(code::not_paired, "Cette caisse n'est pas encore reliée à BALVO."));
  // With no pending setup, choose_pin asks for a new sign-in, even on a till that is not paired.
  EXPECT_EQ(choose_pin(*till.state, "123456").error(), app_error(code::setup, "Reconnectez-vous avec votre ID employé."));
  pair_till();
  auto r = login_online(*till.state, "awa@example.com", "EMP-99");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::refused);
  EXPECT_EQ(r.error().message, "E-mail ou ID employé incorrect.");
  EXPECT_FALSE(pending());
  // After a logout the setup is gone.
  ASSERT_TRUE(login_online(*till.state, "awa@example.com", "EMP-12"));
  logout(*till.state);
  EXPECT_EQ(choose_pin(*till.state, "123456").error().code, code::setup);
}

// A 200 without a readable body does not tell whether the PIN was taken. The setup and the failure
// count therefore stay as they were, and the member can try again without signing in anew.
TEST_F(OnlineLogin, UnreadableAcceptanceKeepsTheSetup) {
  pair_till();
  ASSERT_TRUE(login_online(*till.state, "awa@example.com", "EMP-12"));
  till.set_failures(12, 4);
  fake::Reply empty;
  empty.endpoint = "auth/pin/";
  empty.status = 200;
  fake.script(empty);
  auto r = choose_pin(*till.state, "123456");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::network);
  EXPECT_EQ(r.error().message, "Réponse illisible du serveur BALVO. Réessayez.");
  EXPECT_TRUE(pending());
  EXPECT_EQ(till.failures(12), 4);
  // The same setup serves again.
  EXPECT_TRUE(choose_pin(*till.state, "123456"));
}

// Here the server accepts the PIN and only the following snapshot request fails. The setup has
// served its purpose and is cleared, but nobody is signed in, although choose_pin reports a
// network error as in the test above.
TEST_F(OnlineLogin, PassFailingAfterAcceptanceClearsTheSetup) {
  pair_till();
  ASSERT_TRUE(login_online(*till.state, "awa@example.com", "EMP-12"));
  fake::Reply down;
  down.endpoint = "sync/snapshot/";
  down.status = 500;
  fake.script(down);
  auto r = choose_pin(*till.state, "123456");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::network);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(till.signed_in());
  EXPECT_TRUE(fake.pin_of(12)) << "the PIN stays chosen on the server";
}

}  // namespace
}  // namespace caisse
