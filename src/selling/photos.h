// Where a product's photo lives on this till: the sync worker downloads it
// there, the catalogue only looks at it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.h"

namespace caisse {

// data folder / "photos" / the 64 lower-case hex digits of the SHA-256 of
// the photo text's bytes, without extension.
std::filesystem::path photo_path(const AppState& state, std::string_view photo);
std::filesystem::path photo_path_in(const std::filesystem::path& data_dir, std::string_view photo);

// The file's path as text when it can be examined and is not empty; an
// empty file marks a photo the server refused, so it is no photo.
std::optional<std::string> shown_photo(const std::filesystem::path& file);

}  // namespace caisse
