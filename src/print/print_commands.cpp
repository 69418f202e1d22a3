/*
 * Carries out the print and printer-settings commands on the application state. Each ticket is
 * built from data read under the database lock, and the lock is released before sending, so a slow
 * printer does not block other database work. A sale's print count is updated under a second lock
 * once the transport has accepted the job.
 */
#include "print/tickets.h"

#include "auth/login.h"
#include "db/events.h"
#include "db/lines.h"
#include "db/meta.h"
#include "db/sales.h"
#include "db/decoded_snapshot.h"
#include "lib/app_state.h"
#include "selling/register.h"

namespace caisse {

Result<Printer> load_printer(Db& db) { return printer_from_setting(TRY(meta_get(db, meta_key::printer))); }

Status print_sale(AppState& state, std::string_view uuid, const PrintTransports& transports) {
  Printer printer;
  std::string bytes, job;
  {
    auto db = state.db.lock();
    auto sale = TRY(sale_by_uuid(*db, uuid));
    if (!sale) return fail_with(code::sale, msg::sale_not_found);
    printer = TRY(load_printer(*db));
    auto snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
    // Built from the print count before this print, so the first ticket is not marked as a
    // duplicate.
    bytes = sale_ticket(*sale, printer, snapshot->snapshot.company);
    job = sale_job_name(*sale);
  }
  TRY_VOID(send_print_job(printer, job, bytes, transports));
  // Reached only after a successful send, so a failed print leaves the count alone. If counting
  // fails, the error is returned although the ticket has already gone out.
  auto db = state.db.lock();
  return count_print(*db, uuid);
}

Status print_z(AppState& state, std::string_view session, const PrintTransports& transports) {
  TRY(require_unlocked(state));
  Printer printer;
  std::string bytes;
  {
    auto db = state.db.lock();
    printer = TRY(load_printer(*db));
    auto snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail_with(code::no_catalog, msg::no_catalog);
    auto report = TRY(build_z_report(*db, session));
    bytes = z_ticket(report, printer, snapshot->snapshot.company, snapshot->snapshot.device);
  }
  return send_print_job(printer, Z_JOB_NAME, bytes, transports);
}

Result<Printer> show_printer(AppState& state) {
  auto db = state.db.lock();
  return load_printer(*db);
}

Status set_printer(AppState& state, const Printer& printer) {
  {
    auto db = state.db.lock();
    TRY_VOID(meta_set(*db, meta_key::printer, write_printer(printer)));
  }
  // Runs after the lock is dropped, and only if a listener is set; a failed write returns earlier
  // and notifies nobody.
  if (state.notify) state.notify();
  return {};
}

}  // namespace caisse
