/*
 * Builds the three answer forms, wraps them in the page's envelope, reads the page's argument text
 * and words the frame's refusals. Value and Error bodies are pasted into the envelope as they are,
 * so they must already be JSON; a Text body stays plain until the envelope quotes it.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>

namespace caisse::commands {

Answer value_answer(std::string json_text) { return Answer{Answer::Kind::Value, std::move(json_text)}; }
Answer error_answer(const AppError& e) { return Answer{Answer::Kind::Error, error_payload_serialize(e)}; }
Answer text_answer(std::string text) { return Answer{Answer::Kind::Text, std::move(text)}; }

std::string envelope(const Answer& a) {
  std::string out;
  switch (a.kind) {
    case Answer::Kind::Value:
      out = "{\"ok\":true,\"value\":";
      out += a.body;
      break;
    case Answer::Kind::Error:
      out = "{\"ok\":false,\"error\":";
      out += a.body;
      break;
    case Answer::Kind::Text:
      out = "{\"ok\":false,\"error\":";
      json::write_string(out, a.body);
      break;
  }
  out += '}';
  return out;
}

Payload Payload::of_text(std::string_view text) {
  // Required arguments are then reported as missing keys, and optional ones read as absent.
  if (text.empty()) return Payload::of(json::Value::object());
  auto parsed = json::parse_value(text);
  // The parse error is dropped here; the refusal comes when an argument is decoded, so a command
  // without arguments still runs.
  return parsed ? Payload::of(std::move(*parsed)) : Payload::bytes();
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string missing_key_text(std::string_view name, std::string_view key) {
  return fmt::format("invalid args `{1}` for command `{0}`: command {0} missing required key {1}", name, key);
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return fmt::format(
      "invalid args `{1}` for command `{0}`: command {0} expected a value for key {1} but the IPC call used a "
      "bytes payload",
      name, key);
}

std::string bad_argument_text(std::string_view name, std::string_view key, std::string_view reason) {
  // The placeholders fill in order, so the key goes before the name, unlike in the parameters.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}

std::string no_startup_text(std::string_view name) {
  return fmt::format("state not managed for field `app` on command `{}`: setup has not run", name);
}

}  // namespace caisse::commands
