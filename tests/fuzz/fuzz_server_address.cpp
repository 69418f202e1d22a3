// Reads arbitrary bytes as a typed server address and as a URL. An accepted
// address is a piece of the input, never ends with "/", and parses again as
// https, or http to the local machine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/backoffice.h"
#include "sync/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)caisse::url::parse(text);
  auto checked = caisse::backoffice::check_server_address(text);
  if (checked) {
    if (!checked->empty() && checked->back() == '/') std::abort();
    if (text.find(*checked) == std::string_view::npos) std::abort();
    auto again = caisse::url::parse(*checked);
    if (!again) std::abort();
    bool local = again->host == "localhost" || again->host == "127.0.0.1";
    if (again->scheme != "https" && !(again->scheme == "http" && local)) std::abort();
  }
  return 0;
}
