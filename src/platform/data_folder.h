// Where the till keeps its files: $XDG_DATA_HOME (else ~/.local/share) joined
// with the application's reverse-domain identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace caisse {

// The application identifier; it names the data folder, so it never changes
// between versions that share a database.
inline constexpr std::string_view APP_ID = "com.balvo.caisse";

inline constexpr std::string_view DATABASE_FILE = "caisse.db";
inline constexpr std::string_view PHOTOS_FOLDER = "photos";
inline constexpr std::string_view LOG_FILE = "caisse.log";
inline constexpr std::string_view OLD_LOG_FILE = "caisse.ancien.log";

// The data folder path (not created here). The error text says why no
// folder could be found (neither XDG_DATA_HOME nor HOME usable).
std::expected<std::filesystem::path, std::string> resolve_data_folder();

// A path as the till shows it in messages: the full path with "/".
std::string display_path(const std::filesystem::path& p);

}  // namespace caisse
