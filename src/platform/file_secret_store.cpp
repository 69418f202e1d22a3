// The test host's secret store: a JSON object from target to secret text.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "db/json.h"
#include "platform/secret_store.h"

namespace caisse {

namespace {

class FileSecretStore : public SecretStore {
 public:
  FileSecretStore(std::string path, std::string service) : path_(std::move(path)), service_(std::move(service)) {}

  // Reads the file again on each call, so nothing is cached between calls. A target absent from
  // the object is an empty optional, not an error.
  Result<std::optional<std::string>> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto all = load();
    if (!all) return std::unexpected(all.error());
    auto it = all->find(secret_target(name, service_));
    if (it == all->end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->get<std::string>()};
  }

  // Rewrites the whole object with one entry added or replaced. The lock spans load to rename, so
  // two threads using this store cannot lose each other's entry. A file that fails to load stops
  // here and is left as it was.
  Status set(std::string_view name, std::string_view text) override {
    std::lock_guard lock(mutex_);
    auto all = load();
    if (!all) return std::unexpected(all.error());
    (*all)[secret_target(name, service_)] = std::string(text);
    std::string out = json::write_value(*all);
    // Written beside, then renamed over: a crash never leaves half a file.
    std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(secrets_error(tmp + ": " + std::strerror(errno)));
    // A short write counts as a failure. The fsync comes before the rename so the final name never
    // points to data still waiting to be written.
    bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
      // The text is taken before unlink, which may change errno.
      std::string e = std::strerror(errno);
      ::unlink(tmp.c_str());
      return std::unexpected(secrets_error(path_ + ": " + e));
    }
    return {};
  }

 private:
  // Reads and checks the whole file; the caller holds mutex_.
  Result<json::Value> load() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // No file yet means an empty store: get finds nothing and the first set creates the file.
      if (errno == ENOENT) return json::Value::object();
      return std::unexpected(secrets_error(path_ + ": " + std::strerror(errno)));
    }
    std::string text;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Copied before close can overwrite errno.
        std::string e = std::strerror(errno);
        ::close(fd);
        return std::unexpected(secrets_error(path_ + ": " + e));
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto v = json::parse_value(text);
    if (!v) return std::unexpected(secrets_error(path_ + ": " + v.error().full()));
    if (!v->is_object()) return std::unexpected(secrets_error(path_ + ": not a JSON object"));
    // Checking every value here lets get call get<std::string>() without a type error.
    for (auto& [k, value] : v->items())
      if (!value.is_string()) return std::unexpected(secrets_error(path_ + ": the value of " + k + " is not a text"));
    return std::move(*v);
  }

  std::mutex mutex_;
  std::string path_;
  std::string service_;
};

}  // namespace

std::unique_ptr<SecretStore> make_file_secret_store(std::string path, std::string service) {
  return std::make_unique<FileSecretStore>(std::move(path), std::move(service));
}

}  // namespace caisse
