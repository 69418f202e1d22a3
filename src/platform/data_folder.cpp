#include "platform/data_folder.h"

#include <cstdlib>

namespace caisse::platform {

std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view identifier) {
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / identifier;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  return std::unexpected(std::string("no absolute XDG_DATA_HOME or HOME to hold the data folder"));
}

}  // namespace caisse::platform
