// Test helpers for the local store: a private temporary folder, a fast
// SQLCipher connection with the till's schema, and a whole AppState over an
// in-memory secret store and a manual clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/sqlite.h"
#include "lib/app_state.h"
#include "lib/clock.h"
#include "platform/secret_store.h"

namespace caisse::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// An encrypted file with the schema of version 1, keyed with a raw key so no
// key derivation runs (the till's own keyed open is tested on its own).
Db open_test_db(const std::filesystem::path& file);

// The bytes of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

// A secret store handed to open_store that the test keeps looking into.
class SharedSecretStore : public SecretStore {
 public:
  explicit SharedSecretStore(std::shared_ptr<MemorySecretStore> inner) : inner_(std::move(inner)) {}
  Result<std::optional<std::string>> get(std::string_view name) override { return inner_->get(name); }
  Status set(std::string_view name, std::string_view text) override { return inner_->set(name, text); }

 private:
  std::shared_ptr<MemorySecretStore> inner_;
};

struct TestState {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MemorySecretStore> secrets;
  std::shared_ptr<ManualTime> time;
  std::shared_ptr<int> notified;  // calls of the notifier
};

// 2026-03-14T09:26:53.589Z
inline constexpr std::int64_t TEST_START_MS = 1773480413589;

// open_store over DIR with the secret store given (a fresh one otherwise) and
// a manual clock at TEST_START_MS, offset +00:00. Throws when it fails.
TestState open_test_state(const std::filesystem::path& dir, std::shared_ptr<MemorySecretStore> secrets = nullptr);
// The same, giving open_store's result.
Result<std::shared_ptr<AppState>> try_open_store(const std::filesystem::path& dir,
                                                 std::shared_ptr<MemorySecretStore> secrets);

}  // namespace caisse::test
