// Full Unicode lower-casing of UTF-8 text (ICU's root-locale mapping, so
// "ÉPICES" gives "épices" and one letter may become several), for the
// cashier's messages and for ordering names without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace caisse {

// Text that is not valid UTF-8, or that ICU cannot map, comes back unchanged.
std::string lower_case(std::string_view utf8);

}  // namespace caisse
