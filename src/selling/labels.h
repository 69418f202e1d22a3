// How a sale shows its lines and its payment: the fixed table of payment
// methods and the label of a priced line, shared by the sale views and the
// tickets.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace caisse {

struct Line;

// Code and label, in this order; a code outside the table shows as "Autre".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> PAYMENT_METHODS{{
    {"cash", "Espèces"},
    {"mobile_money", "Mobile Money"},
    {"card", "Carte bancaire"},
    {"other", "Autre"},
}};

bool payment_method_known(std::string_view code);
std::string_view payment_label(std::string_view code);

// The product name, followed by the formula name or the options' names in
// parentheses when there is such a detail.
std::string line_label(const Line& line);

}  // namespace caisse
