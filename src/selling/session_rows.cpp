#include "selling/session_rows.h"

namespace caisse {

Status insert_session(Db& db, const RegisterSession& session) {
  auto st = DB_TRY(
      db.prepare("INSERT INTO sessions (uuid, opened_at, opened_by, opening_float) VALUES (?1, ?2, ?3, ?4)"));
  DB_TRY_VOID(st.bind(1, std::string_view(session.uuid)));
  DB_TRY_VOID(st.bind(2, std::string_view(session.opened_at)));
  DB_TRY_VOID(st.bind(3, std::string_view(session.opened_by)));
  DB_TRY_VOID(st.bind(4, session.opening_float.v));
  DB_TRY_VOID(st.run());
  return {};
}

Status close_session(Db& db, std::string_view uuid, std::string_view closed_at, std::string_view closed_by,
                     Money counted) {
  auto st = DB_TRY(db.prepare("UPDATE sessions SET closed_at = ?2, closed_by = ?3, counted = ?4 WHERE uuid = ?1"));
  DB_TRY_VOID(st.bind(1, uuid));
  DB_TRY_VOID(st.bind(2, closed_at));
  DB_TRY_VOID(st.bind(3, closed_by));
  DB_TRY_VOID(st.bind(4, counted.v));
  DB_TRY_VOID(st.run());
  return {};
}

}  // namespace caisse
