// Opening the till's local store at start-up: the photos folder, the
// database key in the secret store, the encrypted database, the install id
// and the back-office client, giving the shared state.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/app_state.h"
#include "lib/error.h"
#include "platform/secret_store.h"

namespace caisse {

// The secret store and notifier move into the state (and are released with
// a failure). Without a factory no HTTP client is built (tests).
Result<std::shared_ptr<AppState>> open_store(const std::filesystem::path& data_dir,
                                             std::unique_ptr<SecretStore> secrets, Clock clock, Notifier notify,
                                             HttpClientFactory make_client = nullptr);

}  // namespace caisse
