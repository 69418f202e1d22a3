// Secret stores: the in-memory fake, the test host's file, and the real
// Secret Service (only under scripts/test.d/40-keyring.sh, which starts a
// private keyring daemon and sets CAISSE_KEYRING_TEST).
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "db/meta.h"
#include "lib/open_store.h"
#include "platform/secret_store.h"
#include "support/store_fixture.h"

namespace caisse {
namespace {

TEST(SecretTargets, NameDotService) {
  EXPECT_EQ(secret_target("db-key", SECRET_SERVICE), "db-key.BALVO Caisse");
  MemorySecretStore m;
  ASSERT_TRUE(m.set("pepper", "p"));
  EXPECT_EQ(m.entries.at("pepper.BALVO Caisse"), "p");
  EXPECT_EQ(m.get("device-token").value(), std::nullopt);
}

TEST(FileSecretStore, ReadsAndWritesOneObject) {
  test::TempDir dir;
  const auto file = dir / "test-secrets.json";
  auto store = make_file_secret_store(file.string());
  EXPECT_EQ(store->get("db-key").value(), std::nullopt);
  ASSERT_TRUE(store->set("db-key", "k\"1"));
  ASSERT_TRUE(store->set("pepper", "poivre"));
  ASSERT_TRUE(store->set("db-key", "k2"));
  EXPECT_EQ(test::read_file(file), R"({"db-key.BALVO Caisse":"k2","pepper.BALVO Caisse":"poivre"})");
  EXPECT_EQ(make_file_secret_store(file.string())->get("pepper").value(), "poivre");

  // A token written by a test beforehand is found.
  test::write_file(file, R"({"device-token.BALVO Caisse": "jeton"})");
  EXPECT_EQ(store->get("device-token").value(), "jeton");
  for (const char* bad : {"{", "[]", R"({"db-key.BALVO Caisse": 5})"}) {
    test::write_file(file, bad);
    auto r = store->get("db-key");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, code::secrets);
    EXPECT_FALSE(store->set("db-key", "x"));
    EXPECT_EQ(test::read_file(file), bad);
  }
}

TEST(FileSecretStore, OpensTheStoreAsTheTestHostDoes) {
  test::TempDir dir;
  for (int run = 0; run < 2; ++run) {
    auto time = std::make_shared<ManualTime>();
    auto r = open_store(dir.path(), make_file_secret_store((dir / "test-secrets.json").string()),
                        manual_clock(time), [] {});
    ASSERT_TRUE(r) << r.error().detail;
  }
  EXPECT_NE(test::read_file(dir / "test-secrets.json").find("\"db-key.BALVO Caisse\":\""), std::string::npos);
}

// Without a reachable session bus the keyring answers "secrets" at once.
TEST(KeyringNoBus, IsASecretsErrorAtOnce) {
  if (std::getenv("CAISSE_KEYRING_TEST")) GTEST_SKIP() << "a session bus is running";
  test::TempDir dir;
  const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = old_bus ? old_bus : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  auto store = make_keyring_secret_store();
  auto got = store->get("db-key");
  auto put = store->set("db-key", "x");
  if (old_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, code::secrets);
  EXPECT_EQ(got.error().message, msg::secrets);
  EXPECT_FALSE(got.error().detail.empty());
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().code, code::secrets);
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CAISSE_KEYRING_TEST")) GTEST_SKIP() << "needs the private keyring of 40-keyring.sh";
  }
};

TEST_F(Keyring, StoresReplacesAndReadsSecrets) {
  auto store = make_keyring_secret_store("Caisse Test");
  EXPECT_EQ(store->get("absent").value(), std::nullopt);
  ASSERT_TRUE(store->set("pepper", "poivre"));
  ASSERT_TRUE(store->set("pepper", "poivre de Penja é"));
  EXPECT_EQ(store->get("pepper").value(), "poivre de Penja é");
  // Another service name is another target.
  EXPECT_EQ(make_keyring_secret_store("Autre")->get("pepper").value(), std::nullopt);
}

TEST_F(Keyring, OpenStoreKeepsItsKeyThere) {
  test::TempDir dir;
  auto time = std::make_shared<ManualTime>();
  std::string install_id;
  {
    auto r = open_store(dir.path(), make_keyring_secret_store(), manual_clock(time), [] {});
    ASSERT_TRUE(r) << r.error().detail;
    auto db = (*r)->db.lock();
    install_id = meta_get(*db, meta_key::install_id).value().value();
  }
  auto key = make_keyring_secret_store()->get("db-key").value();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 64u);
  auto r = open_store(dir.path(), make_keyring_secret_store(), manual_clock(time), [] {});
  ASSERT_TRUE(r) << r.error().detail;
  auto db = (*r)->db.lock();
  EXPECT_EQ(meta_get(*db, meta_key::install_id).value().value(), install_id);
}

// Run last, in its own invocation: a locked keyring cannot be unlocked
// again without a prompt.
TEST_F(Keyring, LockedKeyringIsRefusedNeverTakenForMissing) {
  if (!std::getenv("CAISSE_KEYRING_LOCK_TEST")) GTEST_SKIP() << "run alone by 40-keyring.sh";
  auto store = make_keyring_secret_store("Caisse Verrou");
  ASSERT_TRUE(store->set("db-key", "clé"));

  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  ASSERT_NE(svc, nullptr) << (err ? err->message : "");
  SecretCollection* col =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_NE(col, nullptr) << (err ? err->message : "");
  GList* objects = g_list_append(nullptr, col);
  gint locked = secret_service_lock_sync(svc, objects, nullptr, nullptr, &err);
  g_list_free(objects);
  ASSERT_EQ(locked, 1) << (err ? err->message : "");

  auto got = store->get("db-key");
  ASSERT_FALSE(got) << "a locked keyring answered " << (got->has_value() ? "a secret" : "none");
  EXPECT_EQ(got.error().code, code::secrets);
  EXPECT_FALSE(store->set("db-key", "autre"));
  // open_store makes no new key for a file whose key it cannot read.
  test::TempDir dir;
  auto time = std::make_shared<ManualTime>();
  auto r = open_store(dir.path(), make_keyring_secret_store(), manual_clock(time), [] {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::secrets);
  EXPECT_FALSE(std::filesystem::exists(dir / "caisse.db"));
  g_object_unref(col);
  g_object_unref(svc);
}

}  // namespace
}  // namespace caisse
