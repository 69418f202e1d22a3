#include "platform/photo_scope.h"

#include <gtest/gtest.h>

#include <fstream>

namespace caisse::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path root;
  Folder() {
    char name[] = "/tmp/caisse-photos-XXXXXX";
    root = mkdtemp(name);
    fs::create_directories(root / "data" / "photos" / "sub");
    write(root / "data" / "photos" / "abc", "png");
    write(root / "data" / "photos" / "abc.part", "half");
    write(root / "data" / "photos" / "sub" / "inner", "x");
    write(root / "data" / "caisse.db", "secret");
    fs::create_symlink(root / "data" / "caisse.db", root / "data" / "photos" / "link");
    fs::create_directories(root / "data" / "photos" / "dir");
  }
  ~Folder() { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  std::string photos() const { return (root / "data" / "photos").string(); }
};

TEST(PhotoScope, OnlyRegularFilesDirectlyInsideOnceAllowed) {
  Folder f;
  PhotoScope scope;
  EXPECT_FALSE(scope.resolve(f.photos() + "/abc")) << "nothing before setup";
  ASSERT_TRUE(scope.allow(f.photos()));
  EXPECT_EQ(scope.resolve(f.photos() + "/abc").value(), fs::path(f.photos()) / "abc");
  EXPECT_TRUE(scope.resolve(f.photos() + "/abc.part"));
  for (std::string bad : {f.photos() + "/sub/inner", f.photos() + "/../caisse.db", f.photos() + "/./abc",
                          f.photos() + "//abc", f.photos() + "/link", f.photos() + "/dir", f.photos() + "/missing",
                          std::string("abc"), std::string(""), f.photos() + "\\abc", f.photos(),
                          f.photos() + "/sub/../abc", std::string("/etc/passwd")})
    EXPECT_FALSE(scope.resolve(bad)) << bad;
  std::string with_nul = f.photos() + "/abc";
  with_nul.push_back('\0');
  EXPECT_FALSE(scope.resolve(with_nul + "x"));
  EXPECT_FALSE(PhotoScope().allow(f.photos() + "/abc"));
  EXPECT_FALSE(PhotoScope().allow(f.photos() + "/none"));
}

TEST(PhotoScope, PercentDecodeOnce) {
  EXPECT_EQ(percent_decode("%2Fa%2fb%252F"), "/a/b%2F");
  EXPECT_EQ(percent_decode("plain"), "plain");
  EXPECT_FALSE(percent_decode("%2"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("%"));
}

}  // namespace
}  // namespace caisse::platform
