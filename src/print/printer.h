// The ticket-printer settings record, its stored and argument forms, and the
// one sending step every ticket ends with, over the network or spooler
// transport.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/record.h"
#include "lib/error.h"

namespace caisse {

struct Printer {
  std::string kind = "none";  // "none", "network", or any other: the system spooler
  std::string target;         // host[:port] for "network", else the spooler's printer name
  std::uint64_t width = 48;   // kept as given; the ticket builder clamps it
  std::uint8_t codepage = 19;
  bool drawer = false;
  bool auto_print = true;

  bool operator==(const Printer&) const = default;

  static constexpr std::string_view json_name = "Printer";
  static constexpr auto json_fields() {
    using json::Presence;
    return std::tuple{json::field("kind", &Printer::kind, Presence::Defaulted),
                      json::field("target", &Printer::target, Presence::Defaulted),
                      json::field("width", &Printer::width, Presence::Defaulted),
                      json::field("codepage", &Printer::codepage, Presence::Defaulted),
                      json::field("drawer", &Printer::drawer, Presence::Defaulted),
                      json::field("auto_print", &Printer::auto_print, Presence::Defaulted)};
  }
};

// Compact JSON with the six keys in declaration order: the stored text and
// the answer of the `printer` command.
std::string write_printer(const Printer& p);
// The stored text (an object or an array of up to six values).
std::expected<Printer, JsonError> read_printer(std::string_view text);
// The command argument, as an object or as an array of up to six values.
std::expected<Printer, JsonError> printer_from_value(const json::Value& v);
std::expected<Printer, JsonError> printer_from_array(const json::Value& v);

// The settings held in the "printer" setting: the defaults when absent, the
// "storage" error when the text cannot be read.
Result<Printer> printer_from_setting(const std::optional<std::string>& stored);

// A printer is ready when one is chosen and named.
bool printer_ready(const Printer& p);

// The transports behind send_print_job; tests replace them.
struct PrintTransports {
  std::function<std::expected<void, std::string>(std::string_view target, std::string_view bytes)> network;
  std::function<std::expected<void, std::string>(std::string_view printer, std::string_view document,
                                                 std::string_view bytes)>
      spooler;
  // The real ones: TCP and the system spooler.
  static const PrintTransports& system();
};

// Sends one finished ticket: kind "none" or no target is the no-printer
// error; "network" goes over TCP; any other kind to the spooler under the job
// name. A transport failure is the "printer" error with the system's text as
// detail.
Status send_print_job(const Printer& printer, std::string_view job_name, std::string_view bytes,
                      const PrintTransports& transports = PrintTransports::system());

// The `printers` command: the spooler's printer names, or the list error.
// It never takes the database lock.
Result<std::vector<std::string>> printers();

}  // namespace caisse
