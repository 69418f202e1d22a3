// The till's fixed identity: product name, version, the reverse-domain
// identifier (it names the data folder and the single-instance guard, so it
// never changes between versions sharing a database), and the secret-store service.
#pragma once

#include <string_view>

#include "platform/data_folder.h"

namespace caisse::identity {
inline constexpr std::string_view product_name = "BALVO Caisse";
inline constexpr std::string_view version = "0.2.0";
inline constexpr std::string_view identifier = APP_ID;
inline constexpr std::string_view description = "Caisse BALVO, avec ou sans internet";
inline constexpr std::string_view package_name = "balvo-caisse";
inline constexpr std::string_view secret_service = "BALVO Caisse";
}  // namespace caisse::identity
