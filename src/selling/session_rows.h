// The two writes of the table `sessions`, which belong to opening and
// closing the register (the readers are in db/sales.h). Both run in the
// caller's transaction.
#pragma once

#include <string_view>

#include "db/sqlite.h"
#include "db/values.h"
#include "db/views.h"
#include "lib/error.h"

namespace caisse {

// A new open session (no closed_at, closed_by or counted).
Status insert_session(Db& db, const RegisterSession& session);
// Sets closed_at, closed_by and counted of that session.
Status close_session(Db& db, std::string_view uuid, std::string_view closed_at, std::string_view closed_by,
                     Money counted);

}  // namespace caisse
