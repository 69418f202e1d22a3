#include "lib/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "lib/app_state.h"
#include "platform/data_folder.h"

namespace caisse {

void write_log(const std::filesystem::path& data_dir, const Clock& clock, std::mutex& lock, std::string message) {
  const std::string path = (data_dir / LOG_FILE).string();
  const std::string old = (data_dir / OLD_LOG_FILE).string();
  // Without the lock two writers could both rotate, the second one throwing
  // away the generation the first had just kept.
  std::lock_guard guard(lock);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > LOG_ROTATE_ABOVE)
    (void)std::rename(path.c_str(), old.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = rfc3339(clock.now());
  line += ' ';
  line += message;
  line += '\n';
  // One append per line keeps lines whole beside other writers.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void write_log(AppState& state, std::string message) {
  write_log(state.data_dir, state.clock, state.log_lock, std::move(message));
}

}  // namespace caisse
