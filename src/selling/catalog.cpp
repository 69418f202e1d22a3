#include "selling/catalog.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "db/events.h"
#include "selling/photos.h"
#include "selling/lower_case.h"

namespace caisse {

namespace {

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool is_out(const LiveStock& stock, std::int64_t product_id) {
  auto it = stock.find(product_id);
  return it != stock.end() && it->second.v <= 0;
}

const Product* first_product(const Snapshot& snapshot, std::int64_t id) {
  for (const auto& p : snapshot.products)
    if (p.id == id) return &p;
  return nullptr;
}

AppError no_catalog_error() { return app_error(code::no_catalog, msg::no_catalog); }

}  // namespace

LiveStock live_stock(const Snapshot& snapshot, const std::vector<std::pair<std::int64_t, StockDelta>>& deltas) {
  LiveStock stock;
  for (const auto& p : snapshot.products)
    if (p.stock) stock[p.id] = *p.stock;  // a later product with the same id wins
  for (const auto& [seq, delta] : deltas) {
    const auto& missing = snapshot.missing_seq;
    bool counted = seq > snapshot.applied_seq || std::find(missing.begin(), missing.end(), seq) != missing.end();
    if (!counted) continue;
    for (const auto& [id, quantity] : delta) {
      auto it = stock.find(id);
      if (it != stock.end()) it->second = Quantity(saturating_sub(it->second.v, quantity.v));
    }
  }
  return stock;
}

std::string_view stock_state(const Product& product, const LiveStock& stock) {
  if (auto it = stock.find(product.id); it != stock.end()) {
    if (it->second.v <= 0) return STOCK_OUT;
    if (product.low_at && it->second <= *product.low_at) return STOCK_LOW;
  }
  for (const auto& c : product.components)
    if (is_out(stock, c.product_id)) return STOCK_OUT;
  return STOCK_OK;
}

CatalogOption build_catalog_option(const DishOption& option, const Snapshot& snapshot, const LiveStock& stock) {
  const Product* named = first_product(snapshot, option.product_id);
  return CatalogOption{.id = option.id,
                       .name = named ? named->name : std::string(),
                       .extra_price = option.extra_price,
                       .out = is_out(stock, option.product_id)};
}

CatalogOptionGroup build_catalog_option_group(const OptionGroup& group, const Snapshot& snapshot,
                                              const LiveStock& stock) {
  CatalogOptionGroup out{.id = group.id, .name = group.name, .min = group.min, .max = group.max, .options = {}};
  out.options.reserve(group.options.size());
  for (const auto& o : group.options) out.options.push_back(build_catalog_option(o, snapshot, stock));
  return out;
}

CatalogItem build_catalog_item(const Product& product, const LiveStock& stock, const Snapshot& snapshot,
                               const AppState& state) {
  CatalogItem item;
  item.id = product.id;
  item.name = product.name;
  item.dish = product.is_dish();
  item.unit = product.unit;
  item.price = product.price;
  item.category = product.category.empty() ? std::string(OTHER_CATEGORY) : product.category;
  if (product.photo) item.photo = shown_photo(photo_path(state, *product.photo));
  if (auto it = stock.find(product.id); it != stock.end()) item.stock = it->second;
  item.stock_state = std::string(stock_state(product, stock));
  item.formulas = product.formulas;
  item.option_groups.reserve(product.option_groups.size());
  for (const auto& g : product.option_groups)
    item.option_groups.push_back(build_catalog_option_group(g, snapshot, stock));
  return item;
}

std::vector<Category> build_categories(const Snapshot& snapshot) {
  std::vector<Category> out = snapshot.categories.value_or(std::vector<Category>{});
  for (const auto& p : snapshot.products) {
    if (!p.active) continue;
    std::string name = p.category.empty() ? std::string(OTHER_CATEGORY) : p.category;
    bool known = std::any_of(out.begin(), out.end(), [&](const Category& c) { return c.name == name; });
    if (!known) out.push_back(Category{.name = std::move(name), .parent = std::nullopt});
  }
  return out;
}

Result<std::vector<CatalogItem>> catalog(AppState& state) {
  std::optional<Snapshot> snapshot;
  std::vector<std::pair<std::int64_t, StockDelta>> deltas;
  {
    auto db = state.db.lock();
    snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail(no_catalog_error());
    deltas = TRY(stock_deltas_since(*db, *snapshot));
  }
  // Looking at the photo files needs no lock.
  LiveStock stock = live_stock(*snapshot, deltas);
  struct Keyed {
    std::string key;
    CatalogItem item;
  };
  std::vector<Keyed> keyed;
  for (const auto& p : snapshot->products) {
    if (!p.active) continue;
    keyed.push_back(Keyed{lower_case(p.name), build_catalog_item(p, stock, *snapshot, state)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<CatalogItem> items;
  items.reserve(keyed.size());
  for (auto& k : keyed) items.push_back(std::move(k.item));
  return items;
}

Result<std::vector<Category>> categories(AppState& state) {
  auto db = state.db.lock();
  auto snapshot = TRY(load_snapshot(*db));
  if (!snapshot) return fail(no_catalog_error());
  return build_categories(*snapshot);
}

}  // namespace caisse
