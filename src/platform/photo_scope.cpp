/*
 * Guards the reading of photo files by path. allow records the canonical folder and keeps a
 * descriptor open on it; until it succeeds, resolve and read refuse everything. Both then pass the
 * path through name_inside, which reduces it to a bare file name checked against that descriptor.
 * One mutex covers the folder and its descriptor, so a read never sees them change halfway.
 */
#include "platform/photo_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/hex.h"

namespace caisse::platform {
namespace {

std::string system_text() { return std::string(std::strerror(errno)); }

// realpath follows every link and fails when the path does not exist.
std::expected<std::filesystem::path, std::string> canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return std::unexpected(system_text());
  return std::filesystem::path(buffer);
}

// A regular file of one link: a hard link to a file elsewhere (the database,
// its log) has two and is never served.
bool servable(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

}  // namespace

// Decodes in a single pass: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41" and stops
// there.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      out += text[k];
      continue;
    }
    // Both digits must be present: "%4" has size 2, and 0 + 2 >= 2 refuses it.
    if (k + 2 >= text.size()) return std::nullopt;
    int hi = hex_digit(text[k + 1]), lo = hex_digit(text[k + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  return out;
}

PhotoScope::~PhotoScope() { forget(); }

// Clears the path and the descriptor together, so one is never set without the other.
void PhotoScope::forget() {
  folder_.reset();
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

std::expected<void, std::string> PhotoScope::allow(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  forget();
  struct stat link {};
  // lstat describes a link itself rather than its destination, which lets the next test refuse it.
  if (::lstat(folder.c_str(), &link) != 0) return std::unexpected(system_text());
  if (S_ISLNK(link.st_mode)) return std::unexpected(std::string("a link, not a folder"));
  if (!S_ISDIR(link.st_mode)) return std::unexpected(std::string("not a folder"));
  auto real = canonical(folder.string());
  if (!real) return std::unexpected(real.error());
  auto parent = canonical(folder.parent_path().string());
  if (!parent) return std::unexpected(parent.error());
  // Links higher up are accepted: if /d leads to /mnt/d, then /d/photos must resolve to
  // /mnt/d/photos.
  if (*real != *parent / folder.filename()) return std::unexpected(std::string("not inside the data folder"));

  int fd = ::open(real->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text());
  struct stat opened {};
  // Device and inode must match those seen by lstat, which shows that the opened folder is the one
  // checked and not a replacement.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != link.st_dev || opened.st_ino != link.st_ino) {
    ::close(fd);
    return std::unexpected(std::string("the folder changed while it was allowed"));
  }
  folder_ = *real;
  folder_fd_ = fd;
  return {};
}

std::expected<std::string, std::string> PhotoScope::name_inside(std::string_view path) const {
  if (!folder_) return std::unexpected(std::string("no folder allowed yet"));
  if (path.empty() || path[0] != '/') return std::unexpected(std::string("not an absolute path"));
  // realpath takes a C string, so a NUL would cut the path short and another file would be
  // checked.
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
    return std::unexpected(std::string("forbidden character"));
  // The bound includes path.size() so that a trailing slash yields an empty segment: "/a/" is
  // refused on its second turn.
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::unexpected(std::string("bad segment"));
    start = end + 1;
  }
  auto real = canonical(std::string(path));
  if (!real) return std::unexpected(real.error());
  // The parent must equal the folder exactly, so files in subfolders are refused, as is a link
  // leading elsewhere.
  if (real->parent_path() != *folder_) return std::unexpected(std::string("outside the photos folder"));
  std::string name = real->filename().string();
  struct stat st {};
  if (::fstatat(folder_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !servable(st))
    return std::unexpected(std::string("not a file of its own"));
  return name;
}

std::expected<std::filesystem::path, std::string> PhotoScope::resolve(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto name = name_inside(path);
  if (!name) return std::unexpected(name.error());
  // The checks hold for the moment of the call; the lock is released on return.
  return *folder_ / *name;
}

std::expected<std::string, std::string> PhotoScope::read(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto name = name_inside(path);
  if (!name) return std::unexpected(name.error());
  // Non-blocking: a pipe put in the file's place must not hang the page.
  int fd = ::openat(folder_fd_, name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text());
  std::string body;
  struct stat st {};
  // Tested again on the open descriptor, since the name may have been given to another file after
  // name_inside looked at it.
  bool ok = ::fstat(fd, &st) == 0 && servable(st);
  if (ok) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of the file. A read error drops the part already read instead of returning
      // a truncated body.
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      body.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) return std::unexpected(std::string("not a file of its own"));
  return body;
}

}  // namespace caisse::platform
