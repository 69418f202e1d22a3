/*
 * Picks the per-user data folder from the environment, XDG_DATA_HOME before HOME, and formats
 * paths for messages; neither function touches the disk.
 */
#include "platform/data_folder.h"

#include <cstdlib>

namespace caisse {

std::expected<std::filesystem::path, std::string> resolve_data_folder() {
  // The XDG rules ignore a relative XDG_DATA_HOME.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / APP_ID;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && std::filesystem::path(home).is_absolute())
    return std::filesystem::path(home) / ".local" / "share" / APP_ID;
  return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME gives an absolute folder"));
}

// Works on the text alone: "/a/../b" shows as "/b", with no link followed.
std::string display_path(const std::filesystem::path& p) { return p.lexically_normal().string(); }

}  // namespace caisse
