// The till's local data folder: $XDG_DATA_HOME (else ~/.local/share) joined
// with the application's identifier. Only resolved here, never created.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace caisse::platform {

// The error is a technical text for the log: neither variable gives an absolute folder.
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view identifier);

}  // namespace caisse::platform
