// The three printed tickets (sale receipt, Z or running report, test page):
// their layouts as pure functions from the records to ESC/POS bytes, their
// job names, and the commands that print them and handle the printer
// settings.
//
// A ticket is read and laid out under the database lock; the lock is
// released before the bytes are sent, so a slow printer never holds up the
// other commands. Only a sale ticket the printer accepted raises the sale's
// print count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "print/printer.h"

namespace caisse {

struct AppState;
struct Company;
struct Device;
struct Sale;
struct ZReport;
class Db;

// The character tables the test page tries after the printer's own.
inline constexpr std::uint8_t TEST_CODE_PAGES[] = {19, 2, 16};

// "BALVO {number}", "BALVO Z", "BALVO essai".
std::string sale_job_name(const Sale& sale);
inline constexpr std::string_view Z_JOB_NAME = "BALVO Z";
inline constexpr std::string_view TEST_JOB_NAME = "BALVO essai";

// The receipt; a duplicate once printed, marked when cancelled, the drawer
// pulse first on the first ticket of an uncorrected cash sale.
std::string sale_ticket(const Sale& sale, const Printer& printer, const Company& company);
// The running report of an open session, the Z ticket of a closed one.
std::string z_ticket(const ZReport& report, const Printer& printer, const Company& company, const Device& device);
// The pages of a printer test: its own table, then those of TEST_CODE_PAGES
// it does not already use.
std::vector<std::uint8_t> test_page_tables(std::uint8_t codepage);
std::string test_page(const Printer& printer, std::uint8_t table);

// The stored printer settings; the caller holds the database lock.
Result<Printer> load_printer(Db& db);

// Commands.
Status print_sale(AppState& state, std::string_view uuid,
                  const PrintTransports& transports = PrintTransports::system());
// Guarded: the till must be unlocked.
Status print_z(AppState& state, std::string_view session,
               const PrintTransports& transports = PrintTransports::system());
Status print_test(const Printer& printer, const PrintTransports& transports = PrintTransports::system());
// `printer`: the stored settings, or their defaults.
Result<Printer> show_printer(AppState& state);
Status set_printer(AppState& state, const Printer& printer);

}  // namespace caisse
