// The command layer: a table of named commands, each with its arguments in
// declaration order, its handler and its answer form; and the frame every call
// goes through (name matched byte for byte, arguments decoded, start-up result
// checked, handler run on a worker thread, one answer in one of three forms).
//
// It is generic over the shared state type S so that the table, the test host
// and tests use the same frame; the till instantiates it with AppState.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/json.h"
#include "db/record.h"
#include "lib/error.h"

namespace caisse::commands {

// One answer to a call.
struct Answer {
  enum class Kind { Value, Error, Text };
  Kind kind = Kind::Value;
  std::string body;  // Value: JSON text; Error: the {"code","message"} object; Text: the plain text itself

  bool operator==(const Answer&) const = default;
};

Answer value_answer(std::string json_text);
Answer error_answer(const AppError& e);
Answer text_answer(std::string text);

// The envelope the page receives: {"ok":true,"value":V}, {"ok":false,"error":{…}}
// or {"ok":false,"error":"plain text"}.
std::string envelope(const Answer& a);

// The fixed texts of the frame.
std::string not_found_text(std::string_view name);
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
std::string bad_argument_text(std::string_view name, std::string_view key, std::string_view reason);
std::string no_startup_text(std::string_view name);

// The arguments of a call: a JSON value, or raw bytes (none), which the page never sends.
struct Payload {
  std::optional<json::Value> value;
  static Payload of(json::Value v) { return Payload{std::move(v)}; }
  static Payload bytes() { return Payload{std::nullopt}; }
  // The arguments as the page sent them, as JSON text: none stands for an
  // empty object; a text that does not read as JSON (a lone surrogate
  // escape, say) is the bytes payload.
  static Payload of_text(std::string_view text);
};

// The start-up result: the shared state, or the error that stopped setup.
template <class S>
using Startup = std::expected<std::shared_ptr<S>, AppError>;
template <class S>
using StartupRef = std::shared_ptr<const Startup<S>>;  // null: none registered yet

// Argument descriptors. A required argument of type T, and an optional one
// whose absent or null member gives none.
template <class T>
struct Arg {
  using type = T;
  static constexpr bool optional = false;
  std::string_view key;
};
template <class T>
struct OptArg {
  using type = std::optional<T>;
  static constexpr bool optional = true;
  std::string_view key;
};

template <class S>
struct Command {
  // The decoded call, ready to run on the state: gives the answer's JSON text.
  using Work = std::function<Result<std::string>(S&)>;
  std::string_view name;
  bool logs = true;  // false for the handlers that cannot fail
  std::function<std::expected<Work, std::string>(const Payload&)> prepare;
};

template <class S>
using LogFn = std::function<void(S&, std::string line)>;
using Responder = std::function<void(Answer)>;

namespace detail {

template <class A>
std::optional<std::string> decode_arg(std::string_view name, const Payload& p, const A& arg,
                                      typename A::type& out) {
  if (!p.value) return bytes_payload_text(name, arg.key);
  const json::Value& v = *p.value;
  auto it = v.is_object() ? v.find(std::string(arg.key)) : v.end();
  if (!v.is_object() || it == v.end()) {
    if constexpr (A::optional) {
      out.reset();
      return std::nullopt;
    } else {
      return missing_key_text(name, arg.key);
    }
  }
  if (auto r = json::from_value(*it, out); !r) return bad_argument_text(name, arg.key, r.error().message);
  return std::nullopt;
}

template <class Tuple, class... As, std::size_t... Is>
std::optional<std::string> decode_all(std::string_view name, const Payload& p, Tuple& values,
                                      std::index_sequence<Is...>, const As&... args) {
  std::optional<std::string> failure;
  // Left to right, stopping at the first failure: later arguments are not looked at.
  ((failure ? void() : void(failure = decode_arg(name, p, args, std::get<Is>(values)))), ...);
  return failure;
}

// The JSON text of a handler's value: its record writer, or null for nothing.
template <class T>
std::string answer_text(const T& v) {
  return json::to_text(v);
}
// Already written: handed over, not copied (a catalogue is megabytes).
inline std::string answer_text(json::Written&& v) { return std::move(v.text); }
inline std::string answer_text(const std::string& v) {
  std::string out;
  json::write_string(out, v);
  return out;
}
inline std::string answer_text(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k) out += ',';
    json::write_string(out, v[k]);
  }
  out += ']';
  return out;
}

template <class R>
struct result_value;
template <class T>
struct result_value<std::expected<T, AppError>> {
  using type = T;
};

}  // namespace detail

// A command whose handler is called as handler(state, decoded args…) and
// returns Result<T> (written by the record's writer) or Status (answered null).
template <class S, class H, class... As>
Command<S> command(std::string_view name, H handler, As... args) {
  Command<S> c;
  c.name = name;
  c.prepare = [name, handler, args...](const Payload& p) -> std::expected<typename Command<S>::Work, std::string> {
    std::tuple<typename As::type...> values;
    (void)name;  // unused by commands without arguments
    if constexpr (sizeof...(As) > 0) {
      if (auto failure = detail::decode_all(name, p, values, std::index_sequence_for<As...>{}, args...))
        return std::unexpected(std::move(*failure));
    }
    return typename Command<S>::Work(
        [handler, values = std::move(values)](S& state) mutable -> Result<std::string> {
          auto outcome = std::apply([&](auto&... v) { return handler(state, std::move(v)...); }, values);
          using R = decltype(outcome);
          using T = typename detail::result_value<R>::type;
          if (!outcome) return std::unexpected(std::move(outcome).error());
          if constexpr (std::is_void_v<T>) return std::string("null");
          else return detail::answer_text(std::move(*outcome));
        });
  };
  return c;
}

// The same for a handler that cannot fail: its failures are never logged.
template <class S, class H, class... As>
Command<S> quiet_command(std::string_view name, H handler, As... args) {
  Command<S> c = command<S>(name, std::move(handler), std::move(args)...);
  c.logs = false;
  return c;
}

template <class S>
class CommandTable {
 public:
  explicit CommandTable(LogFn<S> log = {}) : log_(std::move(log)) {}
  CommandTable(std::vector<Command<S>> commands, LogFn<S> log) : log_(std::move(log)) {
    for (auto& c : commands) add(std::move(c));
  }
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  void add(Command<S> c) {
    std::string key(c.name);
    by_name_[key] = commands_.size();
    commands_.push_back(std::move(c));
  }
  // Exact, byte-for-byte match: no trimming, no case folding.
  const Command<S>* find(std::string_view name) const {
    auto it = by_name_.find(std::string(name));
    return it == by_name_.end() ? nullptr : &commands_[it->second];
  }
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const auto& c : commands_) out.push_back(c.name);
    return out;
  }
  const LogFn<S>& log() const { return log_; }

 private:
  std::vector<Command<S>> commands_;
  std::unordered_map<std::string, std::size_t> by_name_;
  LogFn<S> log_;
};

// The "internal" answer of a call that died: the exception's text is its
// detail. Only called inside a catch block.
inline AppError internal_error() {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') what = e.what();
  } catch (...) {
  }
  return with_detail(app_error(code::internal, msg::internal), std::move(what));
}

// Runs the handler and writes the "{code} : {detail}" line of a failure that
// carries a detail. An escaping exception becomes "internal" with its text.
template <class S>
Result<std::string> log_command_error(const CommandTable<S>& table, const Command<S>& cmd,
                                      typename Command<S>::Work& work, std::shared_ptr<S> state) {
  Result<std::string> outcome = [&]() -> Result<std::string> {
    try {
      return work(*state);
    } catch (...) {
      return std::unexpected(internal_error());
    }
  }();
  if (!outcome && cmd.logs && !outcome.error().detail.empty() && table.log()) {
    std::string line(outcome.error().code);
    line += " : ";
    line += outcome.error().detail;
    try {
      table.log()(*state, std::move(line));
    } catch (...) {
    }
  }
  return outcome;
}

// One call from start to answer, on the calling thread.
template <class S>
Answer run_call(const CommandTable<S>& table, const Command<S>& cmd, const StartupRef<S>& startup,
                const Payload& payload) {
  try {
    if (!startup) return text_answer(no_startup_text(cmd.name));
    auto work = cmd.prepare(payload);
    if (!work) return text_answer(std::move(work).error());
    if (!*startup) return error_answer(startup->error());
    std::shared_ptr<S> state = **startup;
    auto outcome = log_command_error(table, cmd, *work, std::move(state));
    if (!outcome) return error_answer(outcome.error());
    return value_answer(std::move(*outcome));
  } catch (...) {
    return error_answer(internal_error());
  }
}

// The shell's entry: on a known name, starts the call on its own worker thread
// and returns true at once; false for an unknown name (the caller answers
// not_found_text). The worker gets the start-up result from read_startup,
// which may wait for setup to end: the calling thread never does. The table
// must outlive every call.
template <class S, class ReadStartup>
  requires std::is_invocable_r_v<StartupRef<S>, ReadStartup&>
bool dispatch_command(const CommandTable<S>& table, ReadStartup read_startup, std::string_view name,
                      Payload payload, Responder respond) {
  const Command<S>* cmd = table.find(name);
  if (!cmd) return false;
  try {
    std::thread([&table, cmd, read_startup = std::move(read_startup), payload = std::move(payload), respond]() mutable {
      Answer answer;
      try {
        answer = run_call(table, *cmd, read_startup(), payload);
      } catch (...) {
        answer = error_answer(app_error(code::internal, msg::internal));
      }
      respond(std::move(answer));
    }).detach();
  } catch (...) {
    respond(error_answer(internal_error()));
  }
  return true;
}

// The same over a start-up result already known (or none).
template <class S>
bool dispatch_command(const CommandTable<S>& table, StartupRef<S> startup, std::string_view name,
                      Payload payload, Responder respond) {
  return dispatch_command<S>(
      table, [startup = std::move(startup)] { return startup; }, name, std::move(payload), std::move(respond));
}

// Synchronous form for the test host and tests: waits for the worker's answer.
template <class S>
Answer call_command(const CommandTable<S>& table, StartupRef<S> startup, std::string_view name, Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  if (!dispatch_command(table, std::move(startup), name, std::move(payload),
                        [promise](Answer a) { promise->set_value(std::move(a)); }))
    return text_answer(not_found_text(name));
  return answer.get();
}

}  // namespace caisse::commands
