// The random source and what is made from it; the data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "platform/data_folder.h"
#include "platform/random.h"

namespace caisse {
namespace {

TEST(RandomTexts, KeyAndUuidForms) {
  EXPECT_EQ(hex_lower(std::array<std::uint8_t, 3>{0x00, 0xAB, 0x5F}), "00ab5f");
  std::array<std::uint8_t, 16> ff{};
  ff.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(ff), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");

  std::set<std::string> seen;
  for (int k = 0; k < 100; ++k) {
    std::string key = new_database_key().value();
    ASSERT_EQ(key.size(), 64u);
    ASSERT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string id = new_uuid().value();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    seen.insert(key);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataFolder, XdgThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/donnees");
    ScopedEnv home("HOME", "/home/awa");
    EXPECT_EQ(resolve_data_folder().value(), "/srv/donnees/com.balvo.caisse");
  }
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relatif/dossier"}) {
    ScopedEnv xdg("XDG_DATA_HOME", ignored);
    ScopedEnv home("HOME", "/home/awa");
    EXPECT_EQ(resolve_data_folder().value(), "/home/awa/.local/share/com.balvo.caisse");
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_FALSE(resolve_data_folder());
}

}  // namespace
}  // namespace caisse
