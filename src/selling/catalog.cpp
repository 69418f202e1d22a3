#include "selling/catalog.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "db/events.h"
#include "db/decoded_snapshot.h"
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

CatalogOption build_catalog_option(const DishOption& option, const DecodedSnapshot& snapshot, const LiveStock& stock) {
  const Product* named = snapshot.product(option.product_id);
  return CatalogOption{.id = option.id,
                       .name = named ? named->name : std::string(),
                       .extra_price = option.extra_price,
                       .out = is_out(stock, option.product_id)};
}

CatalogOptionGroup build_catalog_option_group(const OptionGroup& group, const DecodedSnapshot& snapshot,
                                              const LiveStock& stock) {
  CatalogOptionGroup out{.id = group.id, .name = group.name, .min = group.min, .max = group.max, .options = {}};
  out.options.reserve(group.options.size());
  for (const auto& o : group.options) out.options.push_back(build_catalog_option(o, snapshot, stock));
  return out;
}

CatalogItem build_catalog_item(const Product& product, const LiveStock& stock, const DecodedSnapshot& snapshot,
                               const std::filesystem::path& photo_file) {
  CatalogItem item;
  item.id = product.id;
  item.name = product.name;
  item.dish = product.is_dish();
  item.unit = product.unit;
  item.price = product.price;
  item.category = product.category.empty() ? std::string(OTHER_CATEGORY) : product.category;
  if (product.photo) item.photo = shown_photo(photo_file);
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

namespace {

// What the selling screen's list takes from the snapshot alone, worked out
// once per stored snapshot: the active products by name without regard to
// case (the listed order among equals), and where each photo would be.
struct CatalogueOrder {
  std::vector<std::size_t> active;                 // indexes into the products
  std::vector<std::filesystem::path> photo_files;  // by product index; empty when none
};

CatalogueOrder order_catalogue(const Snapshot& snapshot, const std::filesystem::path& data_dir) {
  CatalogueOrder order;
  std::vector<std::string> keys(snapshot.products.size());
  order.photo_files.resize(snapshot.products.size());
  for (std::size_t i = 0; i < snapshot.products.size(); ++i) {
    const Product& p = snapshot.products[i];
    if (!p.active) continue;
    order.active.push_back(i);
    keys[i] = lower_case(p.name);
    if (p.photo) order.photo_files[i] = photo_path_in(data_dir, *p.photo);
  }
  std::stable_sort(order.active.begin(), order.active.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

struct CategoryBar {
  std::vector<Category> list;
};

}  // namespace

Result<std::vector<CatalogItem>> catalog(AppState& state) {
  SharedSnapshot snapshot;
  std::vector<std::pair<std::int64_t, StockDelta>> deltas;
  {
    auto db = state.db.lock();
    snapshot = TRY(load_snapshot(*db));
    if (!snapshot) return fail(no_catalog_error());
    deltas = TRY(stock_deltas_since(*db, snapshot->snapshot));
  }
  // Looking at the photo files needs no lock. The data folder is the
  // state's for its whole life, as is the snapshot read on its connection.
  LiveStock stock = live_stock(snapshot->snapshot, deltas);
  const CatalogueOrder& order = snapshot->derived<CatalogueOrder>(
      [&](const Snapshot& s) { return order_catalogue(s, state.data_dir); });
  const std::vector<Product>& products = snapshot->snapshot.products;
  std::vector<CatalogItem> items;
  items.reserve(order.active.size());
  for (std::size_t i : order.active) items.push_back(build_catalog_item(products[i], stock, *snapshot, order.photo_files[i]));
  return items;
}

Result<std::vector<Category>> categories(AppState& state) {
  auto db = state.db.lock();
  SharedSnapshot snapshot = TRY(load_snapshot(*db));
  if (!snapshot) return fail(no_catalog_error());
  return snapshot->derived<CategoryBar>([](const Snapshot& s) { return CategoryBar{build_categories(s)}; }).list;
}

}  // namespace caisse
