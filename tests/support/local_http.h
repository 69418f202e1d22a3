// A small HTTP client for servers that tests run on 127.0.0.1 (never any
// other address): plain requests, and a Server-Sent Events reader that counts
// the events of one name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib { class Client; }

namespace caisse::test {

struct HttpReply {
  int status = 0;
  std::string body;
};

class LocalHttp {
 public:
  explicit LocalHttp(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~LocalHttp();
  LocalHttp(const LocalHttp&) = delete;
  LocalHttp& operator=(const LocalHttp&) = delete;

  // The error is a short text naming the failure (no answer, time-out).
  std::expected<HttpReply, std::string> get(const std::string& path);
  std::expected<HttpReply, std::string> post(const std::string& path, const std::string& body,
                                             const std::string& content_type = "application/json");

 private:
  std::mutex mu_;  // httplib's client is not meant for concurrent requests
  std::unique_ptr<httplib::Client> client_;
};

// Listens to GET path (text/event-stream) on a thread of its own and counts
// the events named `event`. Stops and joins when it goes.
class EventStream {
 public:
  EventStream(int port, std::string path, std::string event);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // True once the server has answered with its headers (events sent from
  // then on are counted).
  bool wait_connected(std::chrono::milliseconds within);
  // True once more than `seen` events arrived.
  bool wait_beyond(int seen, std::chrono::milliseconds within);
  int count();

 private:
  std::unique_ptr<httplib::Client> client_;
  std::string path_;
  std::string marker_;  // "event: NAME\n"
  std::mutex mu_;
  std::condition_variable changed_;
  bool connected_ = false;
  bool ended_ = false;
  int count_ = 0;
  std::string pending_;  // text not yet cut into events
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace caisse::test
