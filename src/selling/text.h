// Lengths counted in characters (Unicode
// scalar values), never in bytes, for texts the cashier types (reasons).
#pragma once

#include <cstddef>
#include <string_view>

#include "db/values.h"  // trim_white_space

namespace caisse {

// Number of Unicode scalar values.
std::size_t count_chars(std::string_view text);

// The first `n` scalar values of the text.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace caisse
