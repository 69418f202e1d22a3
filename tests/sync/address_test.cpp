// The server address check against the WHATWG URL parser of Node: the table
// was generated once by fixtures/make_url_table.mjs.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sync/backoffice.h"
#include "sync/url.h"

namespace caisse {
namespace {

// A table that cannot be opened leaves an empty text, on which parse throws, so the test fails
// instead of running over nothing.
nlohmann::json url_table() {
  std::ifstream in(CAISSE_SOURCE_DIR "/tests/sync/fixtures/url_table.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str());
}

TEST(UrlParse, AgreesWithTheReferenceParser) {
  auto table = url_table();
  // Guards against a cut or emptied table, with which the loop would pass while checking little.
  ASSERT_GT(table.size(), 80u);
  for (auto& row : table) {
    std::string typed = row["typed"];
    SCOPED_TRACE("address: " + row["input"].dump());
    auto parsed = url::parse(typed);
    // A null "parsed" marks an address the reference parser refused; ours must refuse it too.
    if (row["parsed"].is_null()) {
      EXPECT_FALSE(parsed.has_value()) << "host " << (parsed ? parsed->host.value_or("<none>") : "");
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->scheme, row["parsed"]["scheme"].get<std::string>());
    EXPECT_EQ(parsed->host.value_or(""), row["parsed"]["host"].get<std::string>());
    // The table writes a missing port as an empty text, so the optional is turned into the same
    // form.
    std::string port = parsed->port ? std::to_string(*parsed->port) : "";
    EXPECT_EQ(port, row["parsed"]["port"].get<std::string>());
  }
}

TEST(CheckServerAddress, TableOfTypedAddresses) {
  for (auto& row : url_table()) {
    std::string input = row["input"];
    SCOPED_TRACE("address: " + row["input"].dump());
    auto r = backoffice::check_server_address(input);
    if (row["check"].contains("stored")) {
      ASSERT_TRUE(r.has_value()) << r.error().message << " / " << r.error().detail;
      EXPECT_EQ(*r, row["check"]["stored"].get<std::string>());
    } else {
      ASSERT_FALSE(r.has_value()) << *r;
      EXPECT_EQ(r.error().code, row["check"]["code"].get<std::string>());
      EXPECT_EQ(r.error().message, row["check"]["message"].get<std::string>());
      // The https refusal says all in its message and has no detail; other refusals must carry one
      // for the log.
      if (r.error().message == msg::server_https) EXPECT_EQ(r.error().detail, "");
      else EXPECT_NE(r.error().detail, "");
    }
  }
}

// Trimming takes the blanks, the tab, the ideographic space U+3000 and the final slashes. Letter
// case, port and path stay as typed, and endpoint() joins its path with a single slash.
TEST(CheckServerAddress, KeepsTheTextAsTyped) {
  auto r = backoffice::check_server_address(" \t HTTPS://Bo.Example:8443/Tenant// \u3000");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "HTTPS://Bo.Example:8443/Tenant");
  EXPECT_EQ(backoffice::endpoint(*r, backoffice::path::push), "HTTPS://Bo.Example:8443/Tenant/api/v1/pos/sync/push/");
}

TEST(CheckServerAddress, StrayBytesAreNotWhiteSpace) {
  // 0xA0 and 0x85 alone are no UTF-8: only the encoded U+00A0 and U+0085 trim.
  for (std::string typed : {std::string("\xA0https://bo.example.com"), std::string("https://bo.example.com\x85")}) {
    auto r = backoffice::check_server_address(typed);
    // Both a refusal and an unchanged text are accepted here. What must not happen is that the
    // stray byte is cut off and the rest stored.
    if (r) {
      EXPECT_EQ(*r, typed);
    }
  }
  EXPECT_EQ(backoffice::check_server_address("\xC2\xA0https://bo.example.com\xC2\x85").value(), "https://bo.example.com");
}

}  // namespace
}  // namespace caisse
