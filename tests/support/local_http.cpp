/*
 * Sends blocking requests to a loopback server and follows an event stream in the background. Both
 * classes get their client from the same helper and differ in how they wait. The stream's thread
 * cuts incoming text into events and updates the flags and the count under the mutex, then signals
 * the condition variable on which the wait methods sleep.
 */
#include "support/local_http.h"

#include <httplib.h>

namespace caisse::test {
namespace {

std::unique_ptr<httplib::Client> local_client(int port, std::chrono::milliseconds timeout) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  auto secs = static_cast<time_t>(timeout.count() / 1000);
  // The remainder below a second, in microseconds: 1500 ms becomes 1 s and 500000 µs.
  auto usecs = static_cast<time_t>((timeout.count() % 1000) * 1000);
  c->set_connection_timeout(5, 0);
  c->set_read_timeout(secs, usecs);
  c->set_write_timeout(secs, usecs);
  c->set_keep_alive(false);
  return c;
}

// An answer of any status, 404 or 500 included, is a reply; just a failed exchange becomes the
// error.
std::expected<HttpReply, std::string> reply_of(const httplib::Result& r) {
  if (!r) return std::unexpected("no answer: " + httplib::to_string(r.error()));
  return HttpReply{r->status, r->body};
}

}  // namespace

LocalHttp::LocalHttp(int port, std::chrono::milliseconds timeout) : client_(local_client(port, timeout)) {}
LocalHttp::~LocalHttp() = default;

std::expected<HttpReply, std::string> LocalHttp::get(const std::string& path) {
  std::lock_guard lock(mu_);
  return reply_of(client_->Get(path));
}

std::expected<HttpReply, std::string> LocalHttp::post(const std::string& path, const std::string& body,
                                                      const std::string& content_type) {
  std::lock_guard lock(mu_);
  return reply_of(client_->Post(path, body, content_type));
}

EventStream::EventStream(int port, std::string path, std::string event)
    : client_(local_client(port, std::chrono::seconds(60))), path_(std::move(path)), marker_("event: " + event + "\n") {
  thread_ = std::thread([this] {
    // Blocks for as long as the stream lasts. A silence of 60 seconds, the read time-out, also
    // ends it.
    client_->Get(
        path_,
        [this](const httplib::Response& res) {
          {
            std::lock_guard lock(mu_);
            connected_ = res.status == 200;
          }
          changed_.notify_all();
          // Returning false on another status drops the body, so the request ends and
          // wait_connected fails without using up its time.
          return res.status == 200;
        },
        [this](const char* data, std::size_t size) {
          {
            std::lock_guard lock(mu_);
            pending_.append(data, size);
            // Events end with a blank line; count the complete ones.
            for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
              // Keeps the first of the two newlines, so the marker still matches when the event
              // line is the last one.
              std::string one = pending_.substr(0, end + 1);
              pending_.erase(0, end + 2);
              // The marker has to begin a line; the same words inside a data line do not count.
              if (one.starts_with(marker_) || one.find("\n" + marker_) != std::string::npos) ++count_;
            }
          }
          changed_.notify_all();
          return !stopping_.load();
        });
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    changed_.notify_all();
  });
}

EventStream::~EventStream() {
  stopping_ = true;
  client_->stop();  // shuts the socket, so the reader returns at once
  if (thread_.joinable()) thread_.join();
}

// A stream that connected and has since ended still gives true.
bool EventStream::wait_connected(std::chrono::milliseconds within) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, within, [&] { return connected_ || ended_; }) && connected_;
}

// Take `seen` from count() before triggering the event, or it may already be included. The end of
// the stream cuts the wait short, and the last test then decides.
bool EventStream::wait_beyond(int seen, std::chrono::milliseconds within) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, within, [&] { return count_ > seen || ended_; }) && count_ > seen;
}

int EventStream::count() {
  std::lock_guard lock(mu_);
  return count_;
}

}  // namespace caisse::test
