// The system print spooler (CUPS): the list of its printers and one raw job.
// The destination is reached through the library's default server (the
// CUPS_SERVER environment variable or the system's socket); no shell command
// is ever run, whatever the printer name holds.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace caisse {

// Sends the bytes unchanged as one RAW job; the error is the spooler's text.
// A job created and then failed is cancelled, so nothing is left queued.
std::expected<void, std::string> print_raw_job(std::string_view printer, std::string_view document,
                                               std::string_view bytes);

// The spooler's printer names in its own order; an empty list when it has
// none, an error when the spooler does not answer.
std::expected<std::vector<std::string>, std::string> list_printers();

}  // namespace caisse
