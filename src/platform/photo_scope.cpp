#include "platform/photo_scope.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/hex.h"

namespace caisse::platform {
namespace {

std::expected<std::filesystem::path, std::string> canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::unexpected(std::string(std::strerror(errno)));
  return std::filesystem::path(buffer);
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      out += text[k];
      continue;
    }
    if (k + 2 >= text.size()) return std::nullopt;
    int hi = hex_digit(text[k + 1]), lo = hex_digit(text[k + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  return out;
}

std::expected<void, std::string> PhotoScope::allow(const std::filesystem::path& folder) {
  auto real = canonical(folder.string());
  if (!real) return std::unexpected(real.error());
  struct stat st;
  if (stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(std::string("not a folder"));
  std::lock_guard lock(mutex_);
  folder_ = *real;
  return {};
}

std::expected<std::filesystem::path, std::string> PhotoScope::resolve(std::string_view path) const {
  std::optional<std::filesystem::path> folder;
  {
    std::lock_guard lock(mutex_);
    folder = folder_;
  }
  if (!folder) return std::unexpected(std::string("no folder allowed yet"));
  if (path.empty() || path[0] != '/') return std::unexpected(std::string("not an absolute path"));
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
    return std::unexpected(std::string("forbidden character"));
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::unexpected(std::string("bad segment"));
    start = end + 1;
  }
  auto real = canonical(std::string(path));
  if (!real) return std::unexpected(real.error());
  struct stat st;
  if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(std::string("not a file"));
  if (real->parent_path() != *folder) return std::unexpected(std::string("outside the photos folder"));
  return *real;
}

}  // namespace caisse::platform
