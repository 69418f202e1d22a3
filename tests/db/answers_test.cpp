/*
 * Feeds JSON texts to the readers of Paired, LoggedIn and PushAnswer. The table goes through
 * outcome<T>, which turns both endings into one string: the record written back as JSON, or the
 * error message without its place. The second test calls the named readers themselves and checks
 * the line and column that full() adds to an error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/answers.h"
#include "support/fixtures.h"

namespace caisse {
namespace {

using fixtures::outcome;

TEST(AnswerRecords, Cases) {
  // The views point at string literals, which last as long as the program, so a row can hold them
  // without a copy.
  struct Case {
    std::function<std::string(std::string_view)> read;
    std::string_view text;
    std::string_view want;
  };
  // Each lambda fixes the record type, so that all rows share the one signature of Case::read.
  auto paired = [](std::string_view t) { return outcome<Paired>(t); };
  auto login = [](std::string_view t) { return outcome<LoggedIn>(t); };
  auto push = [](std::string_view t) { return outcome<PushAnswer>(t); };
  // How a good Paired is written back: its fields in a fixed order, without unknown ones. An
  // object with extra fields and a plain list of 7 values must both end up as this text.
  constexpr std::string_view pairing =
      R"({"device_id":7,"token":"t0k","pepper":"p3p","code":"ABC","register":"Caisse 1","company":"Maquis","applied_seq":0})";
  // Unknown fields are skipped, but a known field given twice is refused. A record also reads from
  // a list in field order: `[[]]` is a PushAnswer whose one field, results, is an empty list,
  // while `[]` lacks that field. The `error` of a push result may be left out and becomes "", in
  // `["a","duplicate"]` too, yet an explicit null is refused. `["a"]` stops at length 1 because
  // status has no default.
  const Case cases[] = {
      {paired, R"({"created_at":"2024-05-01","device_id":7,"token":"t0k","pepper":"p3p","code":"ABC",)"
               R"("register":"Caisse 1","company":"Maquis","applied_seq":0,"extra":{"a":[1,2]}})", pairing},
      {paired, R"([7,"t0k","p3p","ABC","Caisse 1","Maquis",0])", pairing},
      {paired, R"([7,"t0k","p3p","ABC","Caisse 1","Maquis"])", "invalid length 6, expected struct Paired with 7 elements"},
      {paired, R"({"device_id":"7","token":"t","pepper":"p","code":"c","register":"r","company":"c","applied_seq":0})",
       "invalid type: string \"7\", expected i64"},
      {paired, R"({"token":"t"})", "missing field `device_id`"},
      {paired, "null", "invalid type: null, expected struct Paired"},
      {login, R"({"membership_id":12,"first_name":"Awa","setup_token":"s"})",
       R"({"membership_id":12,"first_name":"Awa","setup_token":"s"})"},
      {login, R"({"membership_id":12,"first_name":null,"setup_token":"s"})", "invalid type: null, expected a string"},
      {login, R"({"membership_id":12,"first_name":"Awa"})", "missing field `setup_token`"},
      {login, R"([12,"Awa"])", "invalid length 2, expected struct LoggedIn with 3 elements"},
      {push, R"({"results":[]})", R"({"results":[]})"},
      {push, R"({"applied_seq":5,"results":[]})", R"({"results":[]})"},
      {push, R"({})", "missing field `results`"},
      {push, R"({"results":null})", "invalid type: null, expected a sequence"},
      {push, R"({"results":{}})", "invalid type: map, expected a sequence"},
      {push, R"({"results":[],"results":[]})", "duplicate field `results`"},
      {push, R"([])", "invalid length 0, expected struct PushAnswer with 1 element"},
      {push, R"([[]])", R"({"results":[]})"},
      {push, R"({"results":[{"uuid":"a","status":"accepted"}]})",
       R"({"results":[{"uuid":"a","status":"accepted","error":""}]})"},
      {push, R"({"results":[{"uuid":"a","status":"quarantined","error":"Stock inconnu"}]})",
       R"({"results":[{"uuid":"a","status":"quarantined","error":"Stock inconnu"}]})"},
      {push, R"({"results":[{"uuid":"a","status":"accepted","error":null}]})", "invalid type: null, expected a string"},
      {push, R"({"results":[{"uuid":"a","status":"x","error":"","error":""}]})", "duplicate field `error`"},
      {push, R"({"results":[["a","duplicate"]]})", R"({"results":[{"uuid":"a","status":"duplicate","error":""}]})"},
      {push, R"({"results":[["a"]]})", "invalid length 1, expected struct PushResult with 3 elements"},
      {push, R"({"results":[[]]})", "invalid length 0, expected struct PushResult with 3 elements"},
      {push, R"({"results":[{"uuid":"a","status":"accepted"},{"uuid":"b"}]})", "missing field `status`"},
      {push, R"({"results":["a"]})", "invalid type: string \"a\", expected struct PushResult"},
  };
  // The loop goes on after a mismatch, so the text is printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.text;
}

TEST(AnswerRecords, ErrorsCarryTheirPlace) {
  auto r = read_paired("{\"device_id\":7,\"token\":\"t\",\"pepper\":\"p\",\n\"code\":\"c\",\"register\":\"r\",\"company\":\"c\"}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "missing field `applied_seq` at line 2 column 41");
  // The record ends at column 14 and the blank at 15 is skipped, so the place given is that of the
  // x at 16.
  EXPECT_EQ(read_push_answer(R"({"results":[]} x)").error().full(), "trailing characters at line 1 column 16");
  // Blanks before and after the record are accepted.
  auto ok = read_logged_in(R"( {"membership_id":12,"first_name":"Awa","setup_token":"s"} )");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (LoggedIn{12, "Awa", "s"}));
}

}  // namespace
}  // namespace caisse
