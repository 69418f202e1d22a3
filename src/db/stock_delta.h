// Stock movements by product id: positive quantities leave the stock,
// negative ones come back. Kept and written in ascending numeric id.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "db/values.h"
#include "lib/error.h"

namespace caisse {

using StockDelta = std::map<std::int64_t, Quantity>;

// {"-3":"1","7":"1.5","12":"2"}; the empty map is {}.
std::string write_stock_delta(const StockDelta& delta);
// An object whose member names are decimal i64 and values Quantity strings.
std::expected<StockDelta, JsonError> read_stock_delta(std::string_view text);

}  // namespace caisse
