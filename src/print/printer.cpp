/*
 * Converts the printer settings to and from JSON and hands finished tickets to a transport. The
 * kind selects the network or spooler function, both held in a replaceable record. Transport
 * errors arrive as plain text and become the detail of an application error.
 */
#include "print/printer.h"

#include "platform/network_printer.h"
#include "platform/spooler.h"

namespace caisse {

std::string write_printer(const Printer& p) { return json::to_text(p); }

std::expected<Printer, JsonError> read_printer(std::string_view text) { return json::parse<Printer>(text); }

std::expected<Printer, JsonError> printer_from_value(const json::Value& v) { return json::from_value<Printer>(v); }

std::expected<Printer, JsonError> printer_from_array(const json::Value& v) { return json::from_value<Printer>(v); }

// Absent settings give a default Printer, whose kind "none" makes send_print_job refuse it;
// unreadable ones are an error and never fall back to the defaults.
Result<Printer> printer_from_setting(const std::optional<std::string>& stored) {
  if (!stored) return Printer{};
  auto p = read_printer(*stored);
  if (!p) return std::unexpected(json_storage_error(p.error()));
  return *p;
}

bool printer_ready(const Printer& p) { return p.kind != "none" && !p.target.empty(); }

// Built once on first use and alive until the program exits, so the reference can serve as a
// default argument.
const PrintTransports& PrintTransports::system() {
  static const PrintTransports real{
      [](std::string_view target, std::string_view bytes) { return send_to_network_printer(target, bytes); },
      [](std::string_view printer, std::string_view document, std::string_view bytes) {
        return print_raw_job(printer, document, bytes);
      }};
  return real;
}

Status send_print_job(const Printer& printer, std::string_view job_name, std::string_view bytes,
                      const PrintTransports& transports) {
  // Checked before a transport is chosen, so an unready printer causes no connection attempt.
  if (!printer_ready(printer)) return fail_with(code::printer, msg::printer_none);
  // The network transport receives no job name; only the spooler has a use for it.
  auto sent = printer.kind == "network" ? transports.network(printer.target, bytes)
                                        : transports.spooler(printer.target, job_name, bytes);
  if (!sent) return fail(with_detail(app_error(code::printer, msg::printer_failed), std::move(sent).error()));
  return {};
}

Result<std::vector<std::string>> printers() {
  auto names = list_printers();
  if (!names) return fail(with_detail(app_error(code::printer, msg::printer_list), std::move(names).error()));
  return std::move(names).value();
}

}  // namespace caisse
