/*
 * Checks which paths a PhotoScope will serve, using real files, links and a FIFO in a temporary
 * tree. Folder builds the tree and removes it, and Planted adds files that must stay out of reach.
 * A scope starts empty, allow names its one folder, and resolve and read then judge each path
 * against that folder and the state of the disk at that moment.
 */
#include "platform/photo_scope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace caisse::platform {
namespace {

namespace fs = std::filesystem;

std::string test_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets its own tree, with photos inside data and the database beside photos. The "link"
// entry is a symbolic link inside photos that leads to that database.
struct Folder {
  fs::path root;
  Folder() {
    // mkdtemp replaces the X's in place, so the name must be a writable array.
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
  // remove_all deletes symbolic links without following them, so links planted by a test do not
  // widen the removal.
  ~Folder() { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the content is on disk for the
  // next step.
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
  // Spelling counts as well as destination: "/./abc", "//abc" and "/sub/../abc" all lead to a real
  // photo and are still refused.
  for (std::string bad : {f.photos() + "/sub/inner", f.photos() + "/../caisse.db", f.photos() + "/./abc",
                          f.photos() + "//abc", f.photos() + "/link", f.photos() + "/dir", f.photos() + "/missing",
                          std::string("abc"), std::string(""), f.photos() + "\\abc", f.photos(),
                          f.photos() + "/sub/../abc", std::string("/etc/passwd")})
    EXPECT_FALSE(scope.resolve(bad)) << bad;
  // C file calls stop at the NUL and would open "abc", so the path has to be refused on its full
  // length.
  std::string with_nul = f.photos() + "/abc";
  with_nul.push_back('\0');
  EXPECT_FALSE(scope.resolve(with_nul + "x"));
  // allow takes only an existing directory, so a file and a missing name both fail.
  EXPECT_FALSE(PhotoScope().allow(f.photos() + "/abc"));
  EXPECT_FALSE(PhotoScope().allow(f.photos() + "/none"));
}

// Beside the photos folder: the database and its log, and a victim file
// outside the data folder, each of which must never be served.
struct Planted : Folder {
  fs::path victim() const { return root / "victim"; }
  fs::path data() const { return root / "data"; }
  Planted() {
    // The base constructor has already made the tree, so the data folder exists here.
    Folder::write(victim(), "outside");
    Folder::write(data() / "caisse.db-wal", "log");
  }
};

TEST(PhotoScope, AFolderThatIsALinkIsNeverAllowed) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*plant)(const Planted&);
    std::string folder;  // below data
  } cases[] = {
      {"photos is a link to the data folder",
       [](const Planted& f) {
         // The real folder is moved first since a link cannot be created over an existing name.
         // Its files stay under old-photos, where the test checks that they are not served either.
         fs::rename(f.data() / "photos", f.root / "old-photos");
         fs::create_symlink(f.data(), f.data() / "photos");
       },
       "photos"},
      {"photos is a link to a folder outside",
       [](const Planted& f) {
         fs::rename(f.data() / "photos", f.root / "old-photos");
         fs::create_symlink(f.root, f.data() / "photos");
       },
       "photos"},
      {"the folder named climbs out of the data folder", [](const Planted&) {}, "photos/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Planted f;
    PhotoScope scope;
    // A successful allow comes first, so the later refusal has something to clear. A scope that
    // kept its former folder would pass the first check and fail the ones on abc.
    ASSERT_TRUE(scope.allow(f.photos()));
    ASSERT_TRUE(scope.resolve(f.photos() + "/abc"));
    c.plant(f);
    // "photos/.." names the data folder itself, a real directory and not a link, so checking only
    // for links would let it through.
    auto allowed = scope.allow(f.data() / c.folder);
    ASSERT_FALSE(allowed);
    EXPECT_FALSE(allowed.error().empty());
    // Refused, the scope is empty: not even the files allowed before.
    for (const fs::path& p : {f.data() / "caisse.db", f.data() / "caisse.db-wal", f.victim(),
                              f.data() / "photos" / "caisse.db", f.data() / "photos" / "victim",
                              f.root / "old-photos" / "abc", fs::path(f.photos()) / "abc"}) {
      EXPECT_FALSE(scope.resolve(p.string())) << p;
      EXPECT_FALSE(scope.read(p.string())) << p;
    }
  }
}

TEST(PhotoScope, ServesOnlyFilesOfOneLinkInsideTheFolder) {
  Planted f;
  const fs::path photos = f.photos();
  // A hard link looks like any regular file inside the folder and has no other path to resolve to.
  // Its link count of 2 is what sets it apart.
  fs::create_hard_link(f.victim(), photos / "hard-outside");
  fs::create_hard_link(f.data() / "caisse.db", photos / "hard-db");
  fs::create_symlink(f.victim(), photos / "soft-outside");
  fs::create_symlink(photos / "abc", photos / "soft-inside");
  // An ordinary open of a FIFO for reading waits until a writer appears, so the refusal must not
  // depend on such an open.
  ASSERT_EQ(::mkfifo((photos / "fifo").c_str(), 0600), 0);
  PhotoScope scope;
  EXPECT_FALSE(scope.read((photos / "abc").string())) << "nothing before setup";
  ASSERT_TRUE(scope.allow(photos));

  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: refused
  } cases[] = {
      {"abc", "png"},
      {"abc.part", "half"},
      {"soft-inside", "png"},  // its real path is a photo of the folder
      {"hard-outside", std::nullopt},
      {"hard-db", std::nullopt},
      {"soft-outside", std::nullopt},
      {"link", std::nullopt},
      {"fifo", std::nullopt},
      {"dir", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (photos / c.name).string();
    auto read = scope.read(path);
    // A refusal is turned into an empty optional, so one comparison covers both the bytes and the
    // refusals.
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.bytes);
    // resolve and read must agree on every name, or a path accepted by one could be refused by the
    // other.
    EXPECT_EQ(scope.resolve(path).has_value(), c.bytes.has_value());
  }
  EXPECT_EQ(test_read(f.victim()), "outside");
}

// The folder swapped for a link after setup allowed it: what the link leads
// to is not served.
TEST(PhotoScope, AFolderSwappedLaterIsNotFollowed) {
  Planted f;
  PhotoScope scope;
  ASSERT_TRUE(scope.allow(f.photos()));
  fs::create_directories(f.root / "elsewhere");
  // The new folder has a file of the same name, so the refusal cannot be explained by a missing
  // file.
  Folder::write(f.root / "elsewhere" / "abc", "not a photo");
  fs::rename(f.photos(), f.root / "moved");
  fs::create_symlink(f.root / "elsewhere", f.photos());
  EXPECT_FALSE(scope.read(f.photos() + "/abc"));
  EXPECT_FALSE(scope.resolve(f.photos() + "/abc"));
}

TEST(PhotoScope, PercentDecodeOnce) {
  // "%25" becomes "%" and the "2F" after it stays as text, giving "%2F". A second pass would turn
  // that into another "/", a separator that was not there when the path was decoded.
  EXPECT_EQ(percent_decode("%2Fa%2fb%252F"), "/a/b%2F");
  EXPECT_EQ(percent_decode("plain"), "plain");
  // An escape cut short, or one whose digits are not hexadecimal, fails the whole text instead of
  // being kept as it stands.
  EXPECT_FALSE(percent_decode("%2"));
  EXPECT_FALSE(percent_decode("%zz"));
  EXPECT_FALSE(percent_decode("%"));
}

}  // namespace
}  // namespace caisse::platform
