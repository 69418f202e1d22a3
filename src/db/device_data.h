// What a pairing with another device empties: the sales, register sessions,
// send queue, snapshot and wrong-PIN counts of the former device.
#pragma once

#include "db/sqlite.h"
#include "lib/error.h"

namespace caisse {

// Runs inside the caller's transaction.
Status wipe_device_data(Db& db);

}  // namespace caisse
