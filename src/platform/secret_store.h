// Named text secrets of one service ("db-key", "device-token", "pepper" of
// "BALVO Caisse"), each kept under the target "name.service". A missing
// secret is none, not an error; any other failure is the "secrets" error.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace caisse {

inline constexpr std::string_view SECRET_SERVICE = "BALVO Caisse";
inline constexpr std::string_view SECRET_DB_KEY = "db-key";
inline constexpr std::string_view SECRET_DEVICE_TOKEN = "device-token";
inline constexpr std::string_view SECRET_PEPPER = "pepper";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> get(std::string_view name) = 0;
  // Creates or replaces the secret.
  virtual Status set(std::string_view name, std::string_view text) = 0;
};

// "db-key" and "BALVO Caisse" give "db-key.BALVO Caisse".
std::string secret_target(std::string_view name, std::string_view service);

// The Secret Service of the desktop session (libsecret), items found by the
// attribute "target". No session bus, no daemon or a locked keyring is the
// "secrets" error at once; it never prompts.
std::unique_ptr<SecretStore> make_keyring_secret_store(std::string service = std::string(SECRET_SERVICE));

// For test tools only: one JSON object in a file, from target to secret text
// (DIR/test-secrets.json of the test host). A missing file holds no secret.
std::unique_ptr<SecretStore> make_file_secret_store(std::string path,
                                                    std::string service = std::string(SECRET_SERVICE));

// In memory, for unit tests: failures can be injected and calls counted.
class MemorySecretStore : public SecretStore {
 public:
  explicit MemorySecretStore(std::string service = std::string(SECRET_SERVICE)) : service_(std::move(service)) {}
  Result<std::optional<std::string>> get(std::string_view name) override;
  Status set(std::string_view name, std::string_view text) override;

  // By target text, as the real store keeps them.
  std::map<std::string, std::string> entries;
  bool fail_get = false;
  bool fail_set = false;
  int get_calls = 0;
  int set_calls = 0;

 private:
  std::string service_;
};

}  // namespace caisse
