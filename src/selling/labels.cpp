/*
 * Looks up payment codes in the fixed table and builds the text shown for a sale line.
 */
#include "selling/labels.h"

#include "db/lines.h"

namespace caisse {

bool payment_method_known(std::string_view code) {
  for (const auto& [c, label] : PAYMENT_METHODS)
    if (c == code) return true;
  return false;
}

std::string_view payment_label(std::string_view code) {
  for (const auto& [c, label] : PAYMENT_METHODS)
    if (c == code) return label;
  return "Autre";
}

std::string line_label(const Line& line) {
  // A formula name takes precedence and hides the options; otherwise options "riz" and "sauce" on
  // "Plat" give "Plat (riz, sauce)".
  std::string detail = line.formula_name;
  if (detail.empty()) {
    for (std::size_t k = 0; k < line.options.size(); ++k) {
      if (k) detail += ", ";
      detail += line.options[k].name;
    }
  }
  if (detail.empty()) return line.product_name;
  return line.product_name + " (" + detail + ")";
}

}  // namespace caisse
