/*
 * Prepares the folder, key, database, install id and HTTP client in that order, then moves them
 * into a new `AppState`. Each step returns at its first failure, and the local owners release what
 * was already opened.
 */
#include "lib/open_store.h"

#include <sys/stat.h>

#include <system_error>

#include "db/database.h"
#include "db/meta.h"
#include "platform/data_folder.h"
#include "platform/random.h"

namespace caisse {

Result<std::shared_ptr<AppState>> open_store(const std::filesystem::path& data_dir,
                                             std::unique_ptr<SecretStore> secrets, Clock clock, Notifier notify,
                                             HttpClientFactory make_client) {
  // Creating this nested folder also creates `data_dir`, which the database file needs.
  const std::filesystem::path photos = data_dir / PHOTOS_FOLDER;
  std::error_code ec;
  std::filesystem::create_directories(photos, ec);
  if (ec) return std::unexpected(data_folder_error(display_path(photos) + ": " + ec.message()));

  const std::filesystem::path db_path = data_dir / DATABASE_FILE;
  std::optional<std::string> key = TRY(secrets->get(SECRET_DB_KEY));
  if (!key) {
    struct stat st {};
    // An existing file was encrypted with the lost key, so a new key could not open it. Stopping
    // here leaves both file and secret store unchanged.
    if (::stat(db_path.c_str(), &st) == 0)
      return fail_with(code::database, fill(msg::db_key_missing, {display_path(db_path)}));
    auto made = new_database_key();
    if (!made) return std::unexpected(with_detail(app_error(code::internal, msg::internal), made.error()));
    // Stored before any file exists: a file is never left without its key.
    TRY_VOID(secrets->set(SECRET_DB_KEY, *made));
    key = std::move(*made);
  }

  Db db = TRY(open_database(db_path, *key));
  // A page that fails to read here is damage as well: dropping the
  // connection must not fold the log into the file.
  DB_TRY_VOID(db.keep_log_on_close(true));
  // A missing id marks a new database; later starts keep the stored one.
  if (!TRY(meta_get(db, meta_key::install_id))) {
    std::string id = TRY(fresh_uuid());
    TRY_VOID(ensure_install_id(db, id));
  }
  // The checks have passed, so later closes may fold the log in again.
  DB_TRY_VOID(db.keep_log_on_close(false));

  std::shared_ptr<HttpClient> client;
  if (make_client) {
    auto built = make_client();
    if (!built) return std::unexpected(data_folder_error(built.error()));
    client = std::move(*built);
  }

  return std::make_shared<AppState>(std::move(secrets), data_dir, std::move(client), std::move(clock),
                                    std::move(notify), std::move(db));
}

}  // namespace caisse
