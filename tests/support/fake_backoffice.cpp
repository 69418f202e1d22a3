#include "support/fake_backoffice.h"

#include <arpa/inet.h>
#include <argon2.h>
#include <dirent.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <strings.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include <httplib.h>

#include "support/gcc12_restrict.h"

namespace caisse::fake {
namespace {

const std::set<std::string> kEndpoints = {"devices/pair/", "auth/login/", "auth/pin/", "sync/push/",
                                          "sync/snapshot/"};

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

Value product(std::int64_t id, std::string name, std::string kind, std::string price, std::string category,
              std::optional<std::string> photo) {
  return Value{{"id", id},
               {"name", std::move(name)},
               {"kind", std::move(kind)},
               {"unit", ""},
               {"price", std::move(price)},
               {"active", true},
               {"category", std::move(category)},
               {"photo", photo ? Value(*photo) : Value(nullptr)},
               {"tracks_stock", false},
               {"stock", nullptr},
               {"low_at", nullptr},
               {"formulas", Value::array()},
               {"components", Value::array()},
               {"option_groups", Value::array()}};
}

// The socket of a request, found by its two ports (the handler API does not
// expose it); -1 when it is gone.
int connection_fd(int local_port, int remote_port) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) {
      found = fd;
      break;
    }
  }
  closedir(d);
  return found;
}

// Drops the connection of a request without writing anything.
void drop_connection(int local_port, int remote_port) {
  int fd = connection_fd(local_port, remote_port);
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// The client has given up on the connection (closed or reset it).
bool client_gone(int fd) {
  if (fd < 0) return true;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::int64_t money_of(const Value& v) {
  if (!v.is_string()) return 0;
  try {
    return std::stoll(v.get<std::string>());
  } catch (...) {
    return 0;
  }
}

// A member of an object, or an empty list or object when absent.
const Value& member_or_empty(const Value& obj, const char* key, bool object = false) {
  static const Value empty_array = Value::array();
  static const Value empty_object = Value::object();
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end()) return *it;
  }
  return object ? empty_object : empty_array;
}

}  // namespace

Value Backoffice::sample_scenario() {
  Value drinks_stock = product(3, "Bissap 33 cl", "simple", "500", "Boissons", "/photos/bissap.jpg");
  drinks_stock["tracks_stock"] = true;
  drinks_stock["stock"] = "24";
  drinks_stock["low_at"] = "5";
  drinks_stock["unit"] = "bouteille";
  Value water = product(4, "Eau 1,5 l", "simple", "400", "Boissons", std::nullopt);
  water["tracks_stock"] = true;
  water["stock"] = "0";
  Value dish = product(1, "Thiéboudienne", "compose", "3500", "Plats", "/photos/thieb.jpg");
  dish["components"] = Value::array({Value{{"product_id", 5}, {"quantity", "1"}}});
  dish["option_groups"] = Value::array({Value{{"id", 10},
                                              {"name", "Boisson"},
                                              {"min", 0},
                                              {"max", 1},
                                              {"options", Value::array({Value{{"id", 100}, {"product_id", 3}, {"extra_price", "300"}},
                                                                        Value{{"id", 101}, {"product_id", 4}, {"extra_price", "0"}}})}}});
  Value yassa = product(2, "Yassa poulet", "compose", "3000", "Plats", "/photos/yassa.jpg");
  yassa["option_groups"] = Value::array({Value{{"id", 11},
                                               {"name", "Accompagnement"},
                                               {"min", 1},
                                               {"max", 1},
                                               {"options", Value::array({Value{{"id", 110}, {"product_id", 6}, {"extra_price", "0"}},
                                                                         Value{{"id", 111}, {"product_id", 7}, {"extra_price", "200"}}})}}});
  Value fish = product(5, "Poisson frais", "simple", "1500", "", std::nullopt);
  fish["active"] = false;
  fish["tracks_stock"] = true;
  fish["stock"] = "12.5";
  fish["unit"] = "kg";
  Value rice = product(6, "Riz blanc", "simple", "500", "Accompagnements", std::nullopt);
  Value fries = product(7, "Frites", "simple", "700", "Accompagnements", std::nullopt);
  Value beignets = product(8, "Beignets", "simple", "100", "Desserts", "/photos/beignets.jpg");
  beignets["formulas"] = Value::array({Value{{"id", 20}, {"name", "Sachet de 12"}, {"units", 12}, {"price", "1000"}}});

  Value snapshot{
      {"version", "v1"},
      {"server_time", "2025-03-01T12:00:00Z"},
      {"applied_seq", 0},
      {"missing_seq", Value::array()},
      {"device", Value{{"code", "ABC"}, {"register", "Caisse 1"}}},
      {"company", Value{{"name", "Boutique"}, {"address", "Rue 10, Dakar"}, {"phone", "+221 33 000 00 00"},
                        {"timezone", "Africa/Dakar"}, {"currency", "XOF"}}},
      {"policy", Value{{"can_sell", true}, {"reason", ""}, {"warn_after_h", 24}, {"manager_pin_after_h", 72},
                       {"stop_after_h", 168}, {"idle_lock_min", 5}}},
      {"staff", Value::array({Value{{"membership_id", 12}, {"first_name", "Awa"}, {"role", "manager"},
                                    {"can_correct", true}, {"pin", nullptr}, {"id_changed", false}},
                              Value{{"membership_id", 13}, {"first_name", "Moussa"}, {"role", "cashier"},
                                    {"can_correct", false}, {"pin", nullptr}, {"id_changed", false}}})},
      {"categories", Value::array({Value{{"name", "Plats"}, {"parent", nullptr}},
                                   Value{{"name", "Boissons"}, {"parent", nullptr}},
                                   Value{{"name", "Accompagnements"}, {"parent", "Plats"}},
                                   Value{{"name", "Desserts"}, {"parent", nullptr}}})},
      {"products", Value::array({dish, yassa, drinks_stock, water, fish, rice, fries, beignets})},
      {"sessions", Value::array()},
      {"problems", 0}};
  // A tiny valid image: a 1x1 GIF.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 43);
  Value photos{{"/photos/thieb.jpg", Value::binary(std::vector<std::uint8_t>(gif.begin(), gif.end()))},
               {"/photos/yassa.jpg", Value::binary(std::vector<std::uint8_t>(gif.begin(), gif.end()))},
               {"/photos/bissap.jpg", Value::binary(std::vector<std::uint8_t>(gif.begin(), gif.end()))},
               {"/photos/beignets.jpg", 404}};
  // "K7Q2-DEMO" pairs the same device as "K7Q2": the pairing screen only
  // accepts codes of eight letters or digits, so that is the one to type.
  return Value{{"pairing", Value::array({Value{{"code", "K7Q2"}, {"device_id", 7}, {"device_code", "ABC"},
                                               {"register", "Caisse 1"}, {"company", "Boutique"}},
                                         Value{{"code", "K7Q2-DEMO"}, {"device_id", 7}, {"device_code", "ABC"},
                                               {"register", "Caisse 1"}, {"company", "Boutique"}},
                                         Value{{"code", "Z9X8"}, {"device_id", 8}, {"device_code", "XYZ"},
                                               {"register", "Caisse 2"}, {"company", "Boutique"}}})},
               {"logins", Value::array({Value{{"email", "awa@example.com"}, {"activation_code", "EMP-12"}, {"membership_id", 12}},
                                        Value{{"email", "moussa@example.com"}, {"activation_code", "EMP-13"}, {"membership_id", 13}}})},
               {"snapshot", snapshot},
               {"photos", photos}};
}

std::expected<Value, std::string> Backoffice::load_scenario(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file);
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    Value v = Value::parse(ss.str());
    if (!v.is_object()) return std::unexpected("the scenario is not a JSON object");
    return v;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("unreadable scenario: ") + e.what());
  }
}

Backoffice::Backoffice(Value scenario, std::string scenario_dir) : scenario_(std::move(scenario)), dir_(std::move(scenario_dir)) {
  snapshot_ = member_or_empty(scenario_, "snapshot", true);
  if (snapshot_.contains("version") && snapshot_["version"].is_string()) {
    // Keep counting from the scenario's own version when it is "vN".
    std::string v = snapshot_["version"];
    if (v.size() > 1 && v[0] == 'v') version_ = std::atoll(v.c_str() + 1);
  }
  for (auto& [path, what] : member_or_empty(scenario_, "photos", true).items()) {
    if (what.is_number_integer()) {
      photos_[path] = {what.get<int>(), ""};
    } else if (what.is_binary()) {
      photos_[path] = {200, std::string(what.get_binary().begin(), what.get_binary().end())};
    } else if (what.is_string()) {
      std::string file = what.get<std::string>();
      if (!file.starts_with("/")) file = dir_ + "/" + file;
      std::ifstream in(file, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      photos_[path] = in ? std::pair{200, ss.str()} : std::pair{404, std::string()};
    }
  }
}

Backoffice::~Backoffice() { stop(); }

std::string Backoffice::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Backoffice::bump() { ++version_; }

CAISSE_GCC12_RESTRICT_OFF
static std::string version_text(std::int64_t version) { return "v" + std::to_string(version); }
CAISSE_GCC12_RESTRICT_ON

std::string Backoffice::version() const {
  std::lock_guard lock(mu_);
  return version_text(version_);
}

void Backoffice::hang_until_released(int remote_port) {
  int fd = connection_fd(port_, remote_port);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hang_limit_ms());
  std::unique_lock lock(mu_);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    lock.unlock();
    bool gone = client_gone(fd);
    lock.lock();
    if (gone) return;
    stop_cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_; });
  }
}

void Backoffice::set_hang_limit(std::chrono::milliseconds limit) {
  std::lock_guard lock(mu_);
  hang_limit_ = limit;
}

std::int64_t Backoffice::hang_limit_ms() const {
  std::lock_guard lock(mu_);
  return hang_limit_.count();
}

void Backoffice::wait_or_stop(int ms) {
  std::unique_lock lock(mu_);
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

bool Backoffice::start(int port) {
  server_ = std::make_unique<httplib::Server>();
  server_->set_keep_alive_timeout(1);
  // Like the test host's: no answer on a kept-alive connection waits for Nagle.
  server_->set_tcp_nodelay(true);
  // Room for several held answers (hangs, delays) besides the ones that flow.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/__requests" && req.method == "GET") {
      Value all = Value::array();
      for (auto& r : requests()) {
        Value h = Value::object();
        for (auto& [k, v] : r.headers) h[k] = v;
        all.push_back(Value{{"method", r.method}, {"path", r.path}, {"headers", h}, {"body", r.body}});
      }
      res.set_content(dump(all), "application/json");
      return;
    }
    if (req.path == "/__script" && req.method == "POST") {
      Value v;
      try {
        v = Value::parse(req.body);
      } catch (...) {
        res.status = 400;
        return;
      }
      if (!v.is_array()) v = Value::array({v});
      for (auto& s : v) {
        Reply r;
        r.endpoint = s.value("endpoint", "");
        r.status = s.value("status", 200);
        if (s.contains("body")) r.body = s["body"].is_string() ? s["body"].get<std::string>() : dump(s["body"]);
        for (auto& [k, hv] : member_or_empty(s, "headers", true).items()) r.headers.emplace_back(k, hv.get<std::string>());
        r.delay_ms = s.value("delay_ms", 0);
        r.body_delay_ms = s.value("body_delay_ms", 0);
        r.close = s.value("close", false);
        r.hang = s.value("hang", false);
        script(std::move(r));
      }
      res.set_content("{}", "application/json");
      return;
    }

    Recorded rec{req.method, req.path, {}, req.body};
    for (auto& [k, v] : req.headers) {
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      std::string name;
      for (char c : k) name += char(std::tolower(static_cast<unsigned char>(c)));
      rec.headers[name] = v;
    }
    std::string endpoint = req.path;
    static const std::regex api("^.*/api/v1/pos/(.+)$");
    std::smatch m;
    if (std::regex_match(req.path, m, api) && kEndpoints.count(m[1].str())) endpoint = m[1].str();

    std::optional<Reply> scripted;
    std::size_t slot = 0;
    std::uint64_t cleared = 0;
    rec.arrived = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mu_);
      slot = requests_.size();
      cleared = requests_cleared_;
      requests_.push_back(rec);
      auto it = scripts_.find(endpoint);
      if (it != scripts_.end() && !it->second.empty()) {
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    // Marked on every way out of this handler, once the answer is let go.
    std::shared_ptr<void> mark_answered(nullptr, [this, slot, cleared](void*) {
      std::lock_guard lock(mu_);
      if (cleared == requests_cleared_ && slot < requests_.size()) requests_[slot].answered = std::chrono::steady_clock::now();
    });
    if (scripted) {
      if (endpoint == "sync/push/" && !scripted->hang && !scripted->close && scripted->status >= 200 &&
          scripted->status <= 299)
        record_scripted_push(rec, scripted->body);
      if (scripted->hang) {
        hang_until_released(req.remote_port);
        drop_connection(port_, req.remote_port);
        return;
      }
      if (scripted->delay_ms) wait_or_stop(scripted->delay_ms);
      if (scripted->close) {
        drop_connection(port_, req.remote_port);
        return;
      }
      res.status = scripted->status;
      std::string type = "application/json";
      for (auto& [k, v] : scripted->headers) {
        if (strcasecmp(k.c_str(), "content-type") == 0) type = v;
        else res.set_header(k, v);
      }
      if (scripted->body_delay_ms && !scripted->body.empty()) {
        auto body = std::make_shared<std::string>(scripted->body);
        int pause = scripted->body_delay_ms;
        res.set_content_provider(body->size(), type,
                                 [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                   std::size_t half = body->size() / 2;
                                   if (offset == 0 && half > 0) {
                                     sink.write(body->data(), half);
                                     return true;
                                   }
                                   wait_or_stop(pause);
                                   sink.write(body->data() + offset, body->size() - offset);
                                   return true;
                                 });
      } else {
        res.set_content(scripted->body, type);
      }
      return;
    }
    Answer a = handle(req.method, endpoint, rec);
    res.status = a.status;
    if (kEndpoints.count(endpoint)) res.set_content(a.body, "application/json");
    else res.set_content(a.body, a.status == 200 ? "image/jpeg" : "text/plain");
  };
  server_->Get(".*", route);
  server_->Post(".*", route);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void Backoffice::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void Backoffice::script(Reply reply) {
  std::lock_guard lock(mu_);
  std::string key = reply.endpoint;
  scripts_[key].push_back(std::move(reply));
}

std::vector<Recorded> Backoffice::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<Recorded> Backoffice::requests_to(const std::string& endpoint) const {
  std::vector<Recorded> out;
  for (auto& r : requests())
    if (r.path.ends_with("/api/v1/pos/" + endpoint) || r.path == endpoint) out.push_back(r);
  return out;
}

void Backoffice::clear_requests() {
  std::lock_guard lock(mu_);
  requests_.clear();
  ++requests_cleared_;
}

void Backoffice::set_photo(const std::string& path, std::string bytes) {
  std::lock_guard lock(mu_);
  photos_[path] = {200, std::move(bytes)};
}
void Backoffice::set_photo_status(const std::string& path, int status) {
  std::lock_guard lock(mu_);
  photos_[path] = {status, ""};
}
void Backoffice::quarantine(const std::string& uuid, const std::string& error) {
  std::lock_guard lock(mu_);
  quarantine_[uuid] = error;
}
void Backoffice::set_snapshot(Value snapshot) {
  std::lock_guard lock(mu_);
  snapshot_ = std::move(snapshot);
  bump();
}
void Backoffice::set_missing_seq(std::int64_t device_id, std::vector<std::int64_t> seqs) {
  std::lock_guard lock(mu_);
  devices_[device_id].missing = std::move(seqs);
  bump();
}
void Backoffice::revoke_tokens() {
  std::lock_guard lock(mu_);
  for (auto& [id, d] : devices_) d.token.clear();
}
std::int64_t Backoffice::applied_seq(std::int64_t device_id) const {
  std::lock_guard lock(mu_);
  auto it = devices_.find(device_id);
  return it == devices_.end() ? 0 : it->second.applied_seq;
}
std::vector<std::int64_t> Backoffice::received_seqs(std::int64_t device_id) const {
  std::lock_guard lock(mu_);
  auto it = devices_.find(device_id);
  return it == devices_.end() ? std::vector<std::int64_t>{} : it->second.arrival;
}
std::optional<std::string> Backoffice::pin_of(std::int64_t membership_id) const {
  std::lock_guard lock(mu_);
  for (auto& s : member_or_empty(snapshot_, "staff"))
    if (s.value("membership_id", std::int64_t{-1}) == membership_id && s.contains("pin") && s["pin"].is_string())
      return s["pin"].get<std::string>();
  return std::nullopt;
}

std::string Backoffice::pin_password(const std::string& pepper, const std::string& pin) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char empty = 0;
  HMAC(EVP_sha256(), pepper.empty() ? &empty : reinterpret_cast<const unsigned char*>(pepper.data()),
       int(pepper.size()), reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), mac, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

Backoffice::Device* Backoffice::device_by_token(const Recorded& req, std::int64_t& id) {
  auto it = req.headers.find("authorization");
  if (it == req.headers.end() || !it->second.starts_with("Device ")) return nullptr;
  std::string token = it->second.substr(7);
  for (auto& [i, d] : devices_)
    if (!d.token.empty() && d.token == token) {
      id = i;
      return &d;
    }
  return nullptr;
}

Backoffice::Answer Backoffice::handle(const std::string& method, const std::string& endpoint, const Recorded& req) {
  std::lock_guard lock(mu_);
  if (!kEndpoints.count(endpoint)) {
    if (method != "GET") return {404, ""};
    auto it = photos_.find(endpoint);
    if (it == photos_.end()) {
      // The same photo served under any prefix of the server address.
      for (auto p = photos_.begin(); p != photos_.end(); ++p)
        if (endpoint.ends_with(p->first)) it = p;
    }
    if (it == photos_.end()) return {404, ""};
    return {it->second.first, it->second.second};
  }
  bool is_get = endpoint == "sync/snapshot/";
  if (is_get != (method == "GET")) return {405, R"({"detail":"Méthode refusée."})"};
  Value body;
  if (!is_get) {
    try {
      body = Value::parse(req.body);
    } catch (...) {
      return {400, R"({"detail":"Requête illisible."})"};
    }
    if (!body.is_object()) return {400, R"({"detail":"Requête illisible."})"};
  }
  if (endpoint == "devices/pair/") return pair(body);
  std::int64_t id = 0;
  Device* d = device_by_token(req, id);
  if (!d) return {401, R"({"code":"device_revoked"})"};
  if (endpoint == "auth/login/") return login(*d, body);
  if (endpoint == "auth/pin/") return choose_pin(*d, body);
  if (endpoint == "sync/push/") return push(*d, body);
  return snapshot(id, *d, req);
}

Backoffice::Answer Backoffice::pair(const Value& body) {
  std::string code = body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>() : "";
  for (auto& p : member_or_empty(scenario_, "pairing")) {
    if (p.value("code", "") != code) continue;
    std::int64_t id = p.value("device_id", std::int64_t{0});
    Device& d = devices_[id];
    d.pairing = p;
    d.token = "tok-" + std::to_string(++tokens_issued_);
    Value answer{{"device_id", id},
                 {"token", d.token},
                 {"pepper", d.pepper},
                 {"code", p.value("device_code", "")},
                 {"register", p.value("register", "")},
                 {"company", p.value("company", "")},
                 {"applied_seq", d.applied_seq},
                 {"created_at", "2025-03-01T12:00:00Z"}};
    return {200, dump(answer)};
  }
  return {400, R"({"code":"invalid_code","detail":"Code inconnu ou expiré."})"};
}

Backoffice::Answer Backoffice::login(Device& d, const Value& body) {
  auto text = [&](const char* k) { return body.contains(k) && body[k].is_string() ? body[k].get<std::string>() : ""; };
  for (auto& l : member_or_empty(scenario_, "logins")) {
    if (l.value("email", "") != text("email") || l.value("activation_code", "") != text("activation_code")) continue;
    std::int64_t member = l.value("membership_id", std::int64_t{0});
    std::string first_name;
    for (auto& s : member_or_empty(snapshot_, "staff"))
      if (s.value("membership_id", std::int64_t{-1}) == member) first_name = s.value("first_name", "");
    std::string token = "st-" + std::to_string(++setups_issued_);
    std::int64_t device_id = 0;
    for (auto& [i, dev] : devices_)
      if (&dev == &d) device_id = i;
    setup_tokens_[token] = {device_id, member};
    return {200, dump(Value{{"membership_id", member}, {"first_name", first_name}, {"setup_token", token}})};
  }
  return {400, R"({"detail":"E-mail ou ID employé incorrect."})"};
}

Backoffice::Answer Backoffice::choose_pin(Device& d, const Value& body) {
  std::string token = body.contains("setup_token") && body["setup_token"].is_string() ? body["setup_token"].get<std::string>() : "";
  std::string pin = body.contains("pin") && body["pin"].is_string() ? body["pin"].get<std::string>() : "";
  auto it = setup_tokens_.find(token);
  if (it == setup_tokens_.end()) return {400, R"({"detail":"Jeton expiré, reconnectez-vous."})"};
  std::int64_t member = it->second.second;
  setup_tokens_.erase(it);
  std::string password = pin_password(d.pepper, pin);
  unsigned char salt[16];
  RAND_bytes(salt, sizeof salt);
  char encoded[256];
  argon2id_hash_encoded(1, 256, 1, password.data(), password.size(), salt, sizeof salt, 32, encoded, sizeof encoded);
  for (auto& s : snapshot_["staff"])
    if (s.value("membership_id", std::int64_t{-1}) == member) s["pin"] = encoded;
  bump();
  return {200, "{}"};
}

bool Backoffice::receive(Device& d, const Value& e) {
  std::string uuid = e.value("uuid", "");
  d.uuids.insert(uuid);
  if (e.contains("seq") && e["seq"].is_number_integer()) {
    d.seqs.insert(e["seq"].get<std::int64_t>());
    d.arrival.push_back(e["seq"].get<std::int64_t>());
  }
  Value data = member_or_empty(e, "data", true);
  std::string type = e.value("type", "");
  if (type == "sale") {
    d.sales[uuid] = {data.value("session", ""), money_of(data.value("total", Value()))};
  } else if (type == "sale_cancel") {
    for (auto& [u, s] : d.sales)
      if (u == data.value("sale", "")) s.second = 0;
  } else if (type == "sale_modify") {
    for (auto& [u, s] : d.sales)
      if (u == data.value("sale", "")) s.second = money_of(data.value("total", Value()));
  } else if (type == "session_close") {
    d.closed_sessions[data.value("session", "")] = true;
    return true;
  }
  return false;
}

void Backoffice::settle(Device& d, std::int64_t applied_before, bool sessions_changed) {
  while (d.seqs.count(d.applied_seq + 1)) ++d.applied_seq;
  if (d.applied_seq != applied_before || sessions_changed) bump();
}

Backoffice::Answer Backoffice::push(Device& d, const Value& body) {
  if (!body.contains("events") || !body["events"].is_array()) return {400, R"({"detail":"Requête illisible."})"};
  Value results = Value::array();
  std::int64_t before = d.applied_seq;
  bool sessions_changed = false;
  for (auto& e : body["events"]) {
    std::string uuid = e.value("uuid", "");
    if (d.uuids.count(uuid)) {
      results.push_back(Value{{"uuid", uuid}, {"status", "duplicate"}});
      continue;
    }
    sessions_changed = receive(d, e) || sessions_changed;
    auto q = quarantine_.find(uuid);
    if (q != quarantine_.end()) {
      ++d.problems;
      results.push_back(Value{{"uuid", uuid}, {"status", "quarantined"}, {"error", q->second}});
    } else {
      results.push_back(Value{{"uuid", uuid}, {"status", "accepted"}});
    }
  }
  settle(d, before, sessions_changed);
  return {200, dump(Value{{"results", results}})};
}

// A scripted push answer stands for the server: the events it confirms
// (accepted, duplicate or quarantined) are received as the fake's own answer
// would have received them, so the next snapshot counts them.
void Backoffice::record_scripted_push(const Recorded& req, const std::string& answer) {
  Value request = Value::parse(req.body, nullptr, false);
  Value reply = Value::parse(answer, nullptr, false);
  if (!request.is_object() || !request.contains("events") || !request["events"].is_array()) return;
  if (!reply.is_object() || !reply.contains("results") || !reply["results"].is_array()) return;
  std::lock_guard lock(mu_);
  std::int64_t id = 0;
  Device* d = device_by_token(req, id);
  if (!d) return;
  std::int64_t before = d->applied_seq;
  bool sessions_changed = false;
  for (auto& r : reply["results"]) {
    if (!r.is_object()) continue;
    std::string uuid = r.value("uuid", "");
    std::string status = r.value("status", "");
    if (status != "accepted" && status != "duplicate" && status != "quarantined") continue;
    if (d->uuids.count(uuid)) continue;
    for (auto& e : request["events"]) {
      if (!e.is_object() || e.value("uuid", "") != uuid) continue;
      sessions_changed = receive(*d, e) || sessions_changed;
      if (status == "quarantined") ++d->problems;
      break;
    }
  }
  settle(*d, before, sessions_changed);
}

Backoffice::Answer Backoffice::snapshot(std::int64_t, Device& d, const Recorded& req) {
  std::string current = version_text(version_);
  auto inm = req.headers.find("if-none-match");
  if (inm != req.headers.end() && inm->second == "\"" + current + "\"") return {304, ""};
  Value s = snapshot_;
  s["version"] = current;
  s["applied_seq"] = d.applied_seq;
  s["missing_seq"] = d.missing;
  s["problems"] = d.problems;
  if (!d.pairing.is_null())
    s["device"] = Value{{"code", d.pairing.value("device_code", "")}, {"register", d.pairing.value("register", "")}};
  Value sessions = Value::array();
  for (auto& [session, final] : d.closed_sessions) {
    std::int64_t total = 0;
    for (auto& [u, sale] : d.sales)
      if (sale.first == session) total += sale.second;
    sessions.push_back(Value{{"session", session}, {"final", final}, {"total", std::to_string(total)}});
  }
  s["sessions"] = sessions;
  return {200, dump(s)};
}

}  // namespace caisse::fake
