// Reads arbitrary bytes as a snapshot, a push answer, a list of sale lines
// and a value tree. Whatever reads must write back to a text that reads to
// the same record, exactly when the read-back check says it is readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/answers.h"
#include "db/json.h"
#include "db/lines.h"
#include "db/snapshot.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void round_trip(std::string_view text) {
  auto first = caisse::json::parse<T>(text);
  if (!first) return;
  auto again = caisse::json::parse<T>(caisse::json::to_text(*first));
  check(caisse::json::readable(*first) == (again.has_value() && *again == *first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<caisse::Snapshot>(text);
  round_trip<caisse::PushAnswer>(text);
  round_trip<std::vector<caisse::Line>>(text);
  if (auto v = caisse::json::parse_value(text)) {
    auto again = caisse::json::parse_value(caisse::json::write_value(*v));
    check(again.has_value() && *again == *v);
  }
  return 0;
}
