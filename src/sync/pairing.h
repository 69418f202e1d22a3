// Pairing the till with a device of the back office: the handler of the
// command `pair`. It vets the address, sends the code, keeps or wipes the
// local data (same device or another), stores identity and secrets, then
// runs the first sync pass, whose result is the answer.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.h"

namespace caisse {

struct AppState;

// "« {register} » ({company})".
std::string device_label(std::string_view register_name, std::string_view company);

// COMPUTERNAME, or "" when unset or not valid UTF-8.
std::string computer_name();

Status pair(AppState& state, std::string_view server, std::string_view code);

}  // namespace caisse
