/*
 * Sends HTTP requests through libcurl and sorts each outcome into an answer, an answer with an
 * unread body, or a failure. CurlClient::send gives each request its own easy handle and its own
 * Transfer on the stack; libcurl passes that Transfer to the header, body and progress callbacks,
 * which fill in the response and note which limit stopped it. perform drives the handle, and send
 * then reads those notes to choose the result. Concurrent sends share just the unchanging
 * configuration. The Transfer, the header list and the request body must outlive perform, because
 * libcurl keeps pointers to them.
 */
#include "sync/http.h"

#include <curl/curl.h>

#include <mutex>

namespace caisse::http {

// C1 controls take two bytes in UTF-8, C2 80 to C2 9F, so a lone byte in 80..9F proves nothing: C2
// 85 is refused, while C3 89 ("É") passes. A tab counts as a control character here too.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      unsigned char d = text[i + 1];
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

// The state shared by the three callbacks and send. While headers_done is empty the header budget
// applies; once it is set, the body budget counts from that moment.
struct Transfer {
  Clock::time_point start;
  std::optional<Clock::time_point> headers_done;
  Timeouts budget;
  std::size_t limit = 0;
  bool over_limit = false;
  bool headers_late = false;
  bool body_late = false;
  Response response;
};

// libcurl hands over one whole header line per call and aborts the transfer if the count returned
// differs from size * n, so even ignored lines return the full length.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") {
    // The blank line ends one header block; an interim 1xx block is followed by another.
    if (t->response.status >= 200 || t->response.status < 100) t->headers_done = Clock::now();
    return size * n;
  }
  // A status line opens a new block, so the headers of an earlier one (an interim 1xx or a
  // followed redirect) are dropped and do not mix with the final answer's.
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
    auto sp = line.find(' ');
    // The code is the three characters after the first space: "HTTP/1.1 204 No Content" and
    // "HTTP/2 204" both give 204. A line without a space gives 0, which the blank-line test treats
    // as final.
    t->response.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name;
    for (char c : line.substr(0, colon)) name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    t->response.headers.emplace_back(std::move(name), std::string(value));
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  // The limit is tested before appending, so the body stays within it and the chunk that would
  // cross it is dropped whole: with a limit of 10 and 8 bytes held, a chunk of 4 leaves 8.
  if (t->response.body.size() + len > t->limit) {
    t->over_limit = true;
    return 0;  // aborts the transfer with a write error
  }
  t->response.body.append(data, len);
  return len;
}

// A non-zero return aborts the transfer with a general code, so the late flags are what lets send
// name the budget that ran out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto now = Clock::now();
  if (!t->headers_done && now - t->start >= t->budget.headers) {
    t->headers_late = true;
    return 1;
  }
  if (t->headers_done && now - *t->headers_done >= t->budget.body) {
    t->body_late = true;
    return 1;
  }
  return 0;
}

// The error text without the address, which may hold a path prefix.
std::string clean_text(std::string text, const std::string& url) {
  // Searching for an empty address would match at position 0 for ever; with a non-empty one each
  // round shortens the text, so the loop ends.
  if (!url.empty())
    for (auto p = text.find(url); p != std::string::npos; p = text.find(url)) text.erase(p, url.size());
  return text;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(Config config) : config_(std::move(config)) {}
  const Config& config() const override { return config_; }

  Outcome send(const Request& req) const override {
    // Checked before any handle exists, so returning here leaves nothing to free. A line break
    // inside a value would otherwise start a header line of its own.
    for (auto& [name, value] : req.headers)
      if (has_control_character(name) || has_control_character(value))
        return std::unexpected(Failure{Failure::CannotBuild, "header value holds a control character"});

    CURL* c = curl_easy_init();
    if (!c) return std::unexpected(Failure{Failure::CannotBuild, "cannot start a transfer"});
    Transfer t;
    t.budget = config_.timeouts;
    t.limit = req.body_limit;
    // libcurl may leave this untouched on failure; an empty first character makes send fall back
    // on the general text for the code.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (auto& [name, value] : req.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // Without this libcurl waits for "100 Continue" before large bodies.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, config_.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, config_.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(config_.timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long((config_.timeouts.headers + config_.timeouts.body).count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (req.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // POSTFIELDS keeps the pointer without copying, so the bytes must stay put until perform
      // returns. A POST without a body points at the static empty string, because a null pointer
      // would make libcurl ask a read callback for data.
      const std::string& body = req.body ? *req.body : empty_;
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    } else if (req.method != "GET") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    // This result is kept because it decides whether to start at all; a refused address skips the
    // transfer but still passes through the clean-up and sorting below.
    CURLcode rc = curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    if (rc == CURLE_OK) {
      // Drive the transfer through a multi handle so the budgets are checked
      // on time rather than at libcurl's once-a-second progress tick.
      rc = perform(c, t);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);

    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    text = clean_text(std::move(text), req.url);
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_BAD_FUNCTION_ARGUMENT)
      return std::unexpected(Failure{Failure::CannotBuild, text});
    // The end of the final header block decides, not the libcurl code: a connection dropped after
    // the status line but before the blank line is still NoAnswer.
    if (!t.headers_done) {
      if (rc == CURLE_OK) text = "no answer";
      if (t.headers_late) text = "no answer within " + std::to_string(t.budget.headers.count()) + " ms";
      return std::unexpected(Failure{Failure::NoAnswer, text});
    }
    // The headers are complete, so the answer is returned with its status even though the body
    // failed. The body may then hold a part of the text, so body_error must be looked at first.
    if (rc != CURLE_OK) {
      if (t.over_limit) text = "body longer than " + std::to_string(t.limit) + " bytes";
      if (t.body_late) text = "body not read within " + std::to_string(t.budget.body.count()) + " ms";
      t.response.body_error = text;
    }
    return std::move(t.response);
  }

 private:
  static CURLcode perform(CURL* c, Transfer& t) {
    CURLM* m = curl_multi_init();
    if (!m) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(m, c);
    t.start = Clock::now();
    CURLcode result = CURLE_OK;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) { result = CURLE_FAILED_INIT; break; }
      int left = 0;
      bool done = false;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg == CURLMSG_DONE) { result = msg->data.result; done = true; }
      }
      // Stopping without a completion message leaves the result at CURLE_OK; if no headers came
      // either, send reports "no answer".
      if (done || running == 0) break;
      auto now = Clock::now();
      auto deadline = t.headers_done ? *t.headers_done + t.budget.body : t.start + t.budget.headers;
      // The cast rounds down, so one is added to wake just after the deadline and not just before
      // it: 250.6 ms left gives 251. The wait is then held between 1 and 1000 ms.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (wait < 1) wait = 1;
      if (wait > 1000) wait = 1000;
      curl_multi_poll(m, nullptr, 0, int(wait), nullptr);
    }
    // The easy handle is detached before the multi handle goes; send still owns it and frees it
    // afterwards.
    curl_multi_remove_handle(m, c);
    curl_multi_cleanup(m);
    return result;
  }

  Config config_;
  inline static const std::string empty_;
};

}  // namespace

std::unique_ptr<Client> make_curl_client(Config config) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlClient>(std::move(config));
}

}  // namespace caisse::http
