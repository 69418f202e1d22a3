/*
 * Checks the window settings, the content security policy, the navigation rule and the embedded
 * page files. Small hand-made tables drive the policy and corrupt-data cases, while the last large
 * case compares the table built into the program with the files on disk. Assets flow from a table
 * into EmbeddedAssets, whose script hashes build_app_context takes up and csp_header writes into
 * the script-src directive.
 */
#include "platform/app_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace caisse::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for the comparison with served assets.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char out[64] = {};
  // 32 digest bytes encode to 44 characters with padding, and EVP_EncodeBlock adds a NUL that its
  // returned length leaves out, so 64 bytes are enough.
  int n = EVP_EncodeBlock(out, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(AppContext, WindowAndPolicy) {
  static const unsigned char none[] = {0};
  AssetEntry entries[] = {{"/index.html", none, 1, 1}};
  AssetTable table{entries, "'sha256-abc'"};
  auto ctx = build_app_context(EmbeddedAssets(table));
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "BALVO Caisse");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1280, 800, 960, 640));
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.drag_drop);
  EXPECT_EQ(ctx.granted_commands, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten"}));
  // The stored policy has seven directives without script-src; the header shows eight because
  // script-src is put together there from 'self' and the table's hashes.
  EXPECT_EQ(ctx.csp.size(), 7u);
  EXPECT_EQ(ctx.csp.count("script-src"), 0u);
  EXPECT_EQ(csp_header(ctx, "/index.html"),
            "base-uri 'none'; connect-src 'none'; default-src 'self'; form-action 'none'; img-src 'self' data: "
            "asset: asset://localhost; object-src 'none'; script-src 'self' 'sha256-abc'; style-src 'self' "
            "'unsafe-inline'");
  // The optional last argument supplies the connect-src source, which is 'none' without it.
  EXPECT_NE(csp_header(ctx, "/index.html", "'self'").find("connect-src 'self';"), std::string::npos);
}

// The window stays on its page's origin; neighbours that only share a prefix are other origins.
TEST(AppContext, NavigationStaysOnThePageOrigin) {
  const std::string source(page_source);
  // The origin must be followed by "/". A "0" after port 1420 would make it port 14200, and
  // "@evil.example" would turn the expected origin into user information in front of another host.
  const struct {
    std::string uri;
    bool allowed;
  } cases[] = {
      {source + "/index.html", true},
      {source + "/assets/index-abc.js", true},
      {source + "/", true},
      {source, false},
      {source + "0/index.html", false},
      {source + ".example/index.html", false},
      {source + "@evil.example/index.html", false},
      {"x" + source + "/index.html", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(on_page_source(c.uri), c.allowed) << c.uri;
}

// The release build opens the embedded page and refuses the development
// server; a development build does the reverse.
TEST(AppContext, PageAddressOfTheBuild) {
  WindowConfig window;
#ifdef CAISSE_DEV_SERVER_ORIGIN
  const std::string opened = "http://127.0.0.1:1420/index.html", other = "caisse://app/index.html";
#else
  const std::string opened = "caisse://app/index.html", other = "http://127.0.0.1:1420/index.html";
#endif
  EXPECT_EQ(page_address(window), opened);
  EXPECT_TRUE(on_page_source(page_address(window)));
  EXPECT_FALSE(on_page_source(other));
}

// The table built into the program against the page the build produced.
TEST(AppContext, EmbeddedPageMatchesTheBuiltFiles) {
  const fs::path dist = fs::path(CAISSE_BINARY_DIR) / "ui" / "dist";
  EmbeddedAssets assets(page_asset_table());
  // This must come before the folder is walked, since the directory iterator throws when the
  // folder does not exist.
  if (assets.iter().empty()) GTEST_SKIP() << "this build carries no page (CAISSE_SHELL=OFF)";
  std::string js_key, css_key;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) ++files;
  // Equal counts, together with the comparison of each entry below, catch a built file left out of
  // the table as well as a stale one left in it.
  EXPECT_EQ(assets.iter().size(), files);
  for (const auto& e : assets.iter()) {
    auto served = assets.get(e.key);
    ASSERT_TRUE(served) << e.key;
    // The leading "/" is dropped because joining an absolute path to dist would discard dist.
    EXPECT_EQ(*served, read_file(dist / std::string(e.key).substr(1))) << e.key;
    // The stored form may exceed the served bytes by at most 15, which leaves room for small files
    // that do not shrink.
    EXPECT_LT(e.size, e.served_size + 16);
    if (e.key.ends_with(".js")) js_key = e.key;
    if (e.key.ends_with(".css")) css_key = e.key;
  }
  EXPECT_TRUE(std::regex_match(js_key, std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.js")));
  EXPECT_TRUE(std::regex_match(css_key, std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.css")));
  auto index = *assets.get("/index.html");
  EXPECT_NE(index.find("<script type=\"module\" crossorigin src=\"" + js_key + "\"></script>"), std::string::npos);
  EXPECT_NE(index.find("<link rel=\"stylesheet\" crossorigin href=\"" + css_key + "\">"), std::string::npos);
  EXPECT_NE(index.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(index.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_FALSE(assets.get("/assets/missing.js"));
  // Keys are matched with their leading "/", so the same name without it finds nothing.
  EXPECT_FALSE(assets.get("index.html"));

  auto hashes = assets.global_csp_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  // The hash covers the bytes as served, not as stored, because the browser engine hashes the
  // script it receives.
  EXPECT_EQ(hashes[0], "'sha256-" + sha256_base64(*assets.get(js_key)) + "'");
  // Two quotes, the 7 characters of "sha256-" and 44 of base64 make 53.
  EXPECT_EQ(hashes[0].size(), 53u);
  // The script's hash is held once for the whole table, so the page has none of its own to add.
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
  auto ctx = build_app_context(assets);
  EXPECT_NE(csp_header(ctx, "/index.html").find("script-src 'self' " + hashes[0] + ";"), std::string::npos);
}

TEST(AppContext, CorruptAssetGivesNothing) {
  // These bytes do not decode to the 10 bytes the entry announces, so get returns nothing instead
  // of partial content.
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  AssetEntry entries[] = {{"/x.js", garbage, sizeof garbage, 10}};
  AssetTable table{entries, ""};
  EmbeddedAssets assets(table);
  EXPECT_FALSE(assets.get("/x.js"));
  EXPECT_TRUE(assets.global_csp_hashes().empty());
  EXPECT_EQ(asset_content_type("/assets/index-x.js"), "text/javascript");
  // The type comes from the key alone: this table has no such entry.
  EXPECT_EQ(asset_content_type("/index.html"), "text/html");
}

}  // namespace
}  // namespace caisse::platform
