/*
 * Turns the stored snapshot and this till's own stock movements into the list the selling screen
 * shows, as records or as ready JSON. Both commands start from live_catalogue, which reads the
 * snapshot and the movements under one hold of the database lock and subtracts after releasing it.
 * What depends on the snapshot alone (sort order, photo paths, the fixed parts of the text) goes
 * through `derived`; stock, stock states and photo presence are worked out at each call. The
 * record path and the text path describe the same items, so a field changed in one must change in
 * the other.
 */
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

// Stops at the nearest limit instead of overflowing. Subtracting a negative can only overflow
// upwards, hence the maximum; subtracting a positive only downwards, hence the minimum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A product without an entry has no tracked stock and is not out; an entry of exactly zero is.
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
    // With applied_seq 10 and 7 listed missing, movements 7 and 12 are subtracted, while 9 is
    // skipped because the snapshot's stock already includes it. Subtracting it again would count
    // the same exit twice.
    bool counted = seq > snapshot.applied_seq || std::find(missing.begin(), missing.end(), seq) != missing.end();
    if (!counted) continue;
    for (const auto& [id, quantity] : delta) {
      auto it = stock.find(id);
      // Only existing entries change, so a movement never starts tracking a product the snapshot
      // gives no stock for. A negative quantity, as a restocked cancellation records, raises the
      // stock.
      if (it != stock.end()) it->second = Quantity(saturating_sub(it->second.v, quantity.v));
    }
  }
  return stock;
}

// The product's own stock decides first: zero or less is out, and a stock equal to low_at is
// already low. Components are looked at only when neither applies, and one that is out makes the
// whole product out.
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
  // An option may name a product the snapshot does not hold: it is still listed, with an empty
  // name.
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

// write_catalogue_text and catalog_text produce this same item as text, so the fallbacks here
// (OTHER_CATEGORY, no photo, no stock) are repeated there.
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
  // Left unset for an untracked product, which keeps "no stock figure" distinct from a stock of
  // zero.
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
    // The search covers the names added so far, so two active products sharing an unlisted
    // category add it once, at the place of the first. Names are compared exactly, case included.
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
  // Lower-cased names are prepared once rather than at each comparison. Like photo_files, they are
  // indexed by product position, with blanks left for inactive products, so that indexes in
  // `active` fit both.
  std::vector<std::string> keys(snapshot.products.size());
  order.photo_files.resize(snapshot.products.size());
  for (std::size_t i = 0; i < snapshot.products.size(); ++i) {
    const Product& p = snapshot.products[i];
    if (!p.active) continue;
    order.active.push_back(i);
    keys[i] = lower_case(p.name);
    if (p.photo) order.photo_files[i] = photo_path_in(data_dir, *p.photo);
  }
  // Only the indexes move; `keys` must stay in product order, since the comparison reads it
  // through them.
  std::stable_sort(order.active.begin(), order.active.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

// The catalogue's text cut where it depends on more than the snapshot: each
// piece's text is followed by what its slot says, written at every call.
struct CataloguePiece {
  enum class Slot { end, photo, stock, stock_state, option_out };
  std::string text;
  Slot slot = Slot::end;
  std::size_t product = 0;  // photo, stock, stock_state: index of the item's product
  // Set for option_out: a product id to look up in the live stock, not an index like `product`.
  std::int64_t option_product = 0;
};

struct CatalogueText {
  std::vector<CataloguePiece> pieces;
  // Lets catalog_text reserve its output before joining.
  std::size_t size = 0;  // of the pieces' texts
};

// The record writers' own pieces, so that the joined text is, byte for
// byte, what json::write gives for the CatalogItem of each product.
class PieceWriter {
 public:
  // Keeps a reference, so the CatalogueText must outlive the writer.
  explicit PieceWriter(CatalogueText& out) : out_(out) {}
  template <class T>
  void field(std::string_view key, const T& value, bool first = false) {
    key_of(key, first);
    json::write(text_, value);
  }
  void key_of(std::string_view key, bool first = false) {
    if (!first) text_ += ',';
    json::write_string(text_, key);
    text_ += ':';
  }
  void raw(std::string_view t) { text_ += t; }
  // Closes the pending text as a piece. Text reaches the output only here, so whatever is written
  // after the last slot would be lost.
  void slot(CataloguePiece::Slot slot, std::size_t product, std::int64_t option_product = 0) {
    // Counted before the move below empties the text.
    out_.size += text_.size();
    out_.pieces.push_back(CataloguePiece{std::move(text_), slot, product, option_product});
    // A moved-from string has no guaranteed content, so it is cleared before the next piece
    // starts.
    text_.clear();
  }

 private:
  CatalogueText& out_;
  std::string text_;
};

// Each product gives three pieces (photo, stock, stock state) plus one per option, and the list
// ends with one more. A catalogue of a single product with two options is therefore six pieces.
// The order of the fields is part of the result and must follow the CatalogItem record writer.
CatalogueText write_catalogue_text(const DecodedSnapshot& decoded, const CatalogueOrder& order) {
  using Slot = CataloguePiece::Slot;
  CatalogueText out;
  PieceWriter w(out);
  w.raw("[");
  bool first_item = true;
  for (std::size_t i : order.active) {
    const Product& p = decoded.snapshot.products[i];
    if (!first_item) w.raw(",");
    first_item = false;
    w.raw("{");
    w.field("id", p.id, true);
    w.field("name", p.name);
    w.field("dish", p.is_dish());
    w.field("unit", p.unit);
    w.field("price", p.price);
    w.field("category", p.category.empty() ? std::string(OTHER_CATEGORY) : p.category);
    // The key is written without a value, which the slot supplies later; the comma comes with the
    // next key.
    w.key_of("photo");
    w.slot(Slot::photo, i);
    w.key_of("stock");
    w.slot(Slot::stock, i);
    w.key_of("stock_state");
    w.slot(Slot::stock_state, i);
    w.field("formulas", p.formulas);
    w.key_of("option_groups");
    w.raw("[");
    for (std::size_t g = 0; g < p.option_groups.size(); ++g) {
      const OptionGroup& group = p.option_groups[g];
      w.raw(g ? ",{" : "{");
      w.field("id", group.id, true);
      w.field("name", group.name);
      w.field("min", group.min);
      w.field("max", group.max);
      w.key_of("options");
      w.raw("[");
      for (std::size_t o = 0; o < group.options.size(); ++o) {
        const DishOption& option = group.options[o];
        const Product* named = decoded.product(option.product_id);
        w.raw(o ? ",{" : "{");
        w.field("id", option.id, true);
        w.field("name", named ? named->name : std::string());
        w.field("extra_price", option.extra_price);
        w.key_of("out");
        w.slot(Slot::option_out, i, option.product_id);
        w.raw("}");
      }
      w.raw("]}");
    }
    w.raw("]}");
  }
  w.raw("]");
  // Flushes the closing brackets, which would otherwise stay in the writer.
  w.slot(Slot::end, 0);
  return out;
}

struct CategoryBar {
  std::vector<Category> list;
};

struct LiveCatalogue {
  SharedSnapshot snapshot;
  LiveStock stock;
};

Result<LiveCatalogue> live_catalogue(AppState& state) {
  LiveCatalogue live;
  std::vector<std::pair<std::int64_t, StockDelta>> deltas;
  {
    // One hold covers both reads, so the movements are those that belong to this very snapshot.
    // The subtraction waits until the block has released the lock.
    auto db = state.db.lock();
    live.snapshot = TRY(load_snapshot(*db));
    if (!live.snapshot) return fail(no_catalog_error());
    deltas = TRY(stock_deltas_since(*db, live.snapshot->snapshot));
  }
  live.stock = live_stock(live.snapshot->snapshot, deltas);
  return live;
}

// The data folder is the state's for its whole life, as is a snapshot read
// on its connection.
const CatalogueOrder& catalogue_order(const DecodedSnapshot& snapshot, const AppState& state) {
  return snapshot.derived<CatalogueOrder>([&](const Snapshot& s) { return order_catalogue(s, state.data_dir); });
}

}  // namespace

Result<std::vector<CatalogItem>> catalog(AppState& state) {
  // Looking at the photo files needs no lock.
  const LiveCatalogue live = TRY(live_catalogue(state));
  const CatalogueOrder& order = catalogue_order(*live.snapshot, state);
  const std::vector<Product>& products = live.snapshot->snapshot.products;
  std::vector<CatalogItem> items;
  items.reserve(order.active.size());
  for (std::size_t i : order.active)
    items.push_back(build_catalog_item(products[i], live.stock, *live.snapshot, order.photo_files[i]));
  return items;
}

Result<json::Written> catalog_text(AppState& state) {
  using Slot = CataloguePiece::Slot;
  const LiveCatalogue live = TRY(live_catalogue(state));
  const CatalogueOrder& order = catalogue_order(*live.snapshot, state);
  // The text needs the decoded snapshot's product index for option names, so the lambda ignores
  // its argument and captures that snapshot with the order already worked out.
  const CatalogueText& text = live.snapshot->derived<CatalogueText>(
      [&](const Snapshot&) { return write_catalogue_text(*live.snapshot, order); });
  const std::vector<Product>& products = live.snapshot->snapshot.products;
  json::Written out;
  // The extra eighth leaves room for the slot values: 80,000 bytes of fixed text reserve 90,000. A
  // wrong guess costs at most a reallocation.
  out.text.reserve(text.size + text.size / 8);
  for (const CataloguePiece& piece : text.pieces) {
    out.text += piece.text;
    switch (piece.slot) {
      case Slot::end: break;
      case Slot::photo: {
        std::optional<std::string> shown;
        // Without a photo name the path is empty and is not looked at; `shown` stays unset.
        if (products[piece.product].photo) shown = shown_photo(order.photo_files[piece.product]);
        json::write(out.text, shown);
        break;
      }
      case Slot::stock: {
        auto it = live.stock.find(products[piece.product].id);
        // An untracked product is written as an empty optional, matching the unset field in
        // build_catalog_item.
        json::write(out.text, it == live.stock.end() ? std::optional<Quantity>() : std::optional<Quantity>(it->second));
        break;
      }
      case Slot::stock_state: json::write_string(out.text, stock_state(products[piece.product], live.stock)); break;
      case Slot::option_out: json::write(out.text, is_out(live.stock, piece.option_product)); break;
    }
  }
  return out;
}

Result<std::vector<Category>> categories(AppState& state) {
  // Unlike the catalogue commands, this one keeps the lock until it returns, including while the
  // list is built.
  auto db = state.db.lock();
  SharedSnapshot snapshot = TRY(load_snapshot(*db));
  if (!snapshot) return fail(no_catalog_error());
  return snapshot->derived<CategoryBar>([](const Snapshot& s) { return CategoryBar{build_categories(s)}; }).list;
}

}  // namespace caisse
