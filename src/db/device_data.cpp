/*
 * Clears five device tables with one SQL batch and starts no transaction itself.
 */
#include "db/device_data.h"

namespace caisse {

Status wipe_device_data(Db& db) {
  DB_TRY_VOID(db.exec("DELETE FROM sales; DELETE FROM sessions; DELETE FROM events; DELETE FROM snapshot; "
                      "DELETE FROM pin_attempts;"));
  return {};
}

}  // namespace caisse
