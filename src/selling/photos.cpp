#include "selling/photos.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/random.h"

namespace caisse {

std::filesystem::path photo_path_in(const std::filesystem::path& data_dir, std::string_view photo) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(photo.data()), photo.size(), digest.data());
  return data_dir / PHOTOS_FOLDER / hex_lower(digest);
}

std::filesystem::path photo_path(const AppState& state, std::string_view photo) {
  return photo_path_in(state.data_dir, photo);
}

std::optional<std::string> shown_photo(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return std::nullopt;
  return file.string();
}

}  // namespace caisse
