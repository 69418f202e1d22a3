// Which local files the page may show: only regular files directly inside the
// photos folder, once setup has allowed it. Nothing is served before that.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace caisse::platform {

// Decodes %XX escapes once; none on a bad escape.
std::optional<std::string> percent_decode(std::string_view text);

class PhotoScope {
 public:
  // Allows the files directly inside `folder` (its canonical form). Error: the system's text.
  std::expected<void, std::string> allow(const std::filesystem::path& folder);
  // The canonical file a decoded absolute path names, or why it is refused.
  std::expected<std::filesystem::path, std::string> resolve(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace caisse::platform
