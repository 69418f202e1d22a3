// Which local files the page may show: only regular files of one link
// directly inside the photos folder, once setup has allowed that folder.
// Nothing is served before that.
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
  PhotoScope() = default;
  PhotoScope(const PhotoScope&) = delete;
  PhotoScope& operator=(const PhotoScope&) = delete;
  ~PhotoScope();

  // Allows the files directly inside `folder`, which must be a folder of its
  // own (not a link) directly inside its parent. Refused, the scope is left
  // empty. Error: the system's text.
  std::expected<void, std::string> allow(const std::filesystem::path& folder);
  // The canonical file a decoded absolute path names, or why it is refused.
  std::expected<std::filesystem::path, std::string> resolve(std::string_view path) const;
  // The bytes of that file, opened inside the allowed folder without
  // following a link and checked again once open.
  std::expected<std::string, std::string> read(std::string_view path) const;

 private:
  // The file's name inside the folder; the caller holds the lock.
  std::expected<std::string, std::string> name_inside(std::string_view path) const;
  void forget();  // the caller holds the lock

  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  int folder_fd_ = -1;  // the folder itself: one swapped for a link later is not followed
};

}  // namespace caisse::platform
