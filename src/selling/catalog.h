// The selling screen's catalogue: the active products sorted by name with
// their live stock (the snapshot's stock less this till's own movements
// that the back office had not counted yet), a stock state, the local photo
// and the dish options; and the category bar. Neither command writes or
// needs a signed-in member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "db/decoded_snapshot.h"
#include "db/stock_delta.h"
#include "db/views.h"
#include "lib/app_state.h"
#include "lib/error.h"

namespace caisse {

inline constexpr std::string_view OTHER_CATEGORY = "Autres";

// Product id to live stock, for the products that have a snapshot stock.
using LiveStock = std::map<std::int64_t, Quantity>;

// The snapshot's stocks less the movements of the events the back office
// had not applied (seq above applied_seq, or listed missing); saturating.
LiveStock live_stock(const Snapshot& snapshot, const std::vector<std::pair<std::int64_t, StockDelta>>& deltas);

// "out", "low" or "ok".
std::string_view stock_state(const Product& product, const LiveStock& stock);

// Option products are found through the snapshot's index.
CatalogOption build_catalog_option(const DishOption& option, const DecodedSnapshot& snapshot, const LiveStock& stock);
CatalogOptionGroup build_catalog_option_group(const OptionGroup& group, const DecodedSnapshot& snapshot,
                                              const LiveStock& stock);
// For an active product; `photo` is set when its local file (photo_path of
// the product's photo) is not empty.
CatalogItem build_catalog_item(const Product& product, const LiveStock& stock, const DecodedSnapshot& snapshot,
                               const std::filesystem::path& photo_file);

// The snapshot's categories, then those of the active products not listed.
std::vector<Category> build_categories(const Snapshot& snapshot);

// Commands. catalog_text is the text of catalog's items as their record
// writer writes them, most of it written once per stored snapshot.
Result<std::vector<CatalogItem>> catalog(AppState& state);
Result<json::Written> catalog_text(AppState& state);
Result<std::vector<Category>> categories(AppState& state);

}  // namespace caisse
