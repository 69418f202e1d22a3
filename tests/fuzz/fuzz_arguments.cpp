// Reads arbitrary bytes as the argument records that commands take from the
// page (a cart, a cart line, a payment, a manager's approval, printer
// settings), by the readers the commands use, and the printer settings also
// as stored text. Whatever reads must write back to a text that reads to the
// same record, by both readers, exactly when the read-back check says it is
// readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "db/arguments.h"
#include "db/json.h"
#include "print/printer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// `read` is the command's reader of a parsed argument.
template <class T, class Read>
void round_trip(const caisse::json::Value& argument, Read read) {
  auto first = read(argument);
  if (!first) return;
  std::string text = caisse::json::to_text(*first);
  auto tree = caisse::json::parse_value(text);
  auto again = tree ? read(*tree) : decltype(first)(std::unexpected(tree.error()));
  const bool readable = caisse::json::readable(*first);
  check(readable == (again.has_value() && *again == *first));
  // The text reader takes the written form to the same record.
  auto by_text = caisse::json::parse<T>(text);
  check(readable == (by_text.has_value() && *by_text == *first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = caisse::json::parse_value(text)) {
    round_trip<std::vector<caisse::CartLine>>(*v, caisse::cart_from_value);
    round_trip<caisse::CartLine>(*v, caisse::cart_line_from_value);
    round_trip<caisse::Payment>(*v, caisse::payment_from_value);
    round_trip<caisse::Manager>(*v, caisse::manager_from_value);
    round_trip<caisse::Printer>(*v, caisse::printer_from_value);
    round_trip<caisse::Printer>(*v, caisse::printer_from_array);
  }
  if (auto stored = caisse::read_printer(text)) {
    auto again = caisse::read_printer(caisse::write_printer(*stored));
    check(caisse::json::readable(*stored) == (again.has_value() && *again == *stored));
  }
  return 0;
}
