/*
 * Drives the CUPS client library over its shared default connection. A raw job goes through
 * create, start, write and finish in that order, and a failure after creation cancels the job. The
 * printer list is copied into strings before the library's array is freed. Both report failure
 * through the library's last-error state, which a later call can overwrite, so it is read straight
 * after the failing call.
 */
#include "platform/spooler.h"

#include <cups/cups.h>

namespace caisse {

namespace {

std::string last_error() {
  const char* text = cupsLastErrorString();
  std::string out = text ? text : "";
  return out + " (" + ippErrorString(cupsLastError()) + ")";
}

}  // namespace

std::expected<void, std::string> print_raw_job(std::string_view printer, std::string_view document,
                                               std::string_view bytes) {
  std::string name(printer), title(document);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) return std::unexpected(last_error());
  // The argument is evaluated before the cancel runs, so the caller gets the error of the failed
  // step and not the cancel's own status.
  auto abandon = [&](std::string why) -> std::expected<void, std::string> {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
    return std::unexpected(std::move(why));
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE)
    return abandon(last_error());
  if (!bytes.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    // Saved before cupsFinishDocument, which sets a new last error.
    std::string why = last_error();
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
    return abandon(why);
  }
  // This is the highest success status, so successes with a warning also pass.
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) return abandon(last_error());
  return {};
}

std::expected<std::vector<std::string>, std::string> list_printers() {
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // No destination and an error status: the spooler did not answer, which
  // is not the same as a machine without printers.
  if (n == 0 && cupsLastError() >= IPP_STATUS_ERROR_BAD_REQUEST) {
    std::string why = last_error();
    cupsFreeDests(n, dests);
    return std::unexpected(why);
  }
  std::vector<std::string> names;
  // An instance is a saved option set of a printer, so skipping it keeps one name per printer.
  for (int k = 0; k < n; ++k)
    if (dests[k].name && !dests[k].instance) names.emplace_back(dests[k].name);
  cupsFreeDests(n, dests);
  return names;
}

}  // namespace caisse
