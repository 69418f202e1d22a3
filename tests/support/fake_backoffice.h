// A fake back office on 127.0.0.1 for tests and end-to-end runs: the five
// endpoints under /api/v1/pos/, product photos, a record of every request
// (GET /__requests) and scripted answers (POST /__script). Runs in-process
// (unit tests, port 0) and as the tool fake-backoffice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib { class Server; }

namespace caisse::fake {

using Value = nlohmann::json;

struct Reply {
  std::string endpoint;  // "sync/push/" and the like, or a path such as "/bo/photos/a.jpg"
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;       // before the status and headers
  int body_delay_ms = 0;  // after the first half of the body
  bool close = false;     // drop the connection without answering
  bool hang = false;      // no answer until the client gives up, the server stops or the hang limit passes
};

struct Recorded {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // When the request came in, and when the fake let go of its answer (after
  // any scripted delay): a client cannot have read the answer before then.
  std::chrono::steady_clock::time_point arrived{};
  std::chrono::steady_clock::time_point answered{};
};

class Backoffice {
 public:
  // The scenario: {"pairing":[…],"logins":[…],"snapshot":{…},"photos":{…}}.
  explicit Backoffice(Value scenario = sample_scenario(), std::string scenario_dir = ".");
  ~Backoffice();
  Backoffice(const Backoffice&) = delete;
  Backoffice& operator=(const Backoffice&) = delete;

  // The built-in sample restaurant.
  static Value sample_scenario();
  static std::expected<Value, std::string> load_scenario(const std::string& file);

  // Binds 127.0.0.1 (0: any free port) and serves on a thread of its own.
  bool start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:N", no final "/"

  // A scripted answer for "sync/push/" counts the events it confirms as
  // received, as the fake's own answer would.
  void script(Reply reply);
  // The longest a scripted hang holds its worker (one minute unless told).
  void set_hang_limit(std::chrono::milliseconds limit);
  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests_to(const std::string& endpoint) const;
  void clear_requests();

  void set_photo(const std::string& path, std::string bytes);
  void set_photo_status(const std::string& path, int status);
  void quarantine(const std::string& uuid, const std::string& error);
  void set_snapshot(Value snapshot);           // the served base; bumps the version
  void set_missing_seq(std::int64_t device_id, std::vector<std::int64_t> seqs);
  void revoke_tokens();                        // every token answers 401 device_revoked
  std::string version() const;
  std::int64_t applied_seq(std::int64_t device_id) const;
  std::optional<std::string> pin_of(std::int64_t membership_id) const;
  // Seqs received for a device, in arrival order.
  std::vector<std::int64_t> received_seqs(std::int64_t device_id) const;

  static std::string pin_password(const std::string& pepper, const std::string& pin);

 private:
  struct Device {
    std::string token;
    std::string pepper = "pep-test";
    std::int64_t applied_seq = 0;
    std::set<std::string> uuids;
    std::set<std::int64_t> seqs;
    std::vector<std::int64_t> arrival;
    std::vector<std::int64_t> missing;
    std::map<std::string, std::pair<std::string, std::int64_t>> sales;  // uuid -> (session, total)
    std::map<std::string, bool> closed_sessions;
    std::int64_t problems = 0;
    Value pairing;  // the scenario's pairing entry
  };
  struct Answer {
    int status = 200;
    std::string body;
  };

  void bump();
  Answer handle(const std::string& method, const std::string& endpoint, const Recorded& req);
  Answer pair(const Value& body);
  Answer login(Device& d, const Value& body);
  Answer choose_pin(Device& d, const Value& body);
  Answer push(Device& d, const Value& body);
  Answer snapshot(std::int64_t device_id, Device& d, const Recorded& req);
  Device* device_by_token(const Recorded& req, std::int64_t& id);
  bool receive(Device& d, const Value& event);  // true when a session closed
  void settle(Device& d, std::int64_t applied_before, bool sessions_changed);
  void record_scripted_push(const Recorded& req, const std::string& answer);
  void hang_until_released(int remote_port);
  std::int64_t hang_limit_ms() const;
  void wait_or_stop(int ms);

  Value scenario_;
  std::string dir_;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::chrono::milliseconds hang_limit_{60'000};
  std::vector<Recorded> requests_;
  std::uint64_t requests_cleared_ = 0;  // a slot taken before a clear is not marked after it
  std::map<std::string, std::deque<Reply>> scripts_;
  std::map<std::string, std::pair<int, std::string>> photos_;
  std::map<std::string, std::string> quarantine_;
  std::map<std::int64_t, Device> devices_;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> setup_tokens_;  // token -> (device, member)
  Value snapshot_;
  std::int64_t version_ = 1;
  std::int64_t tokens_issued_ = 0;
  std::int64_t setups_issued_ = 0;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace caisse::fake
