/*
 * Keeps secrets in a map, with call counters and switches that force failures. It also defines
 * secret_target, which builds the key for the file and keyring stores.
 */
#include "platform/secret_store.h"

namespace caisse {

std::string secret_target(std::string_view name, std::string_view service) {
  // Name "a" and service "b" give "a.b".
  std::string t(name);
  t += '.';
  t += service;
  return t;
}

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view name) {
  // Counted before the failure switch, so refused calls count too.
  ++get_calls;
  if (fail_get) return std::unexpected(secrets_error("injected read failure"));
  auto it = entries.find(secret_target(name, service_));
  if (it == entries.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Status MemorySecretStore::set(std::string_view name, std::string_view text) {
  ++set_calls;
  if (fail_set) return std::unexpected(secrets_error("injected write failure"));
  entries[secret_target(name, service_)] = std::string(text);
  return {};
}

}  // namespace caisse
