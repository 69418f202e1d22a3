/*
 * Checks the path from a stored snapshot to the catalogue a till shows. live_stock combines the
 * snapshot's stock with recorded events, stock_state turns that into a state per product, and
 * catalog joins both with photos on disk, options and categories; catalog_text must give the same
 * answer as JSON text. The first tests call the steps directly on hand-made snapshots. The command
 * tests go through a Till, where a snapshot has to be stored before catalog or categories can
 * succeed.
 */
#include "selling/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "selling/photos.h"
#include "support/fixtures.h"
#include "till_fixture.h"

namespace caisse {
namespace {

using selling_test::product;
using selling_test::Till;

std::vector<std::pair<std::int64_t, StockDelta>> deltas(std::initializer_list<std::pair<std::int64_t, StockDelta>> l) {
  return l;
}

// An event's quantities are subtracted when its number is above applied_seq or listed in
// missing_seq. Product 1 takes 700 from its later entry, minus 200 from event 11, giving 500;
// product 3 goes 1000 - 100 + 300 = 1200, since a negative delta is a restock. Event 3 is skipped,
// and the unknown id 99 creates no entry.
TEST(LiveStock, SubtractsOnlyWhatTheBackOfficeHasNotCounted) {
  Snapshot snap;
  snap.applied_seq = 10;
  snap.missing_seq = {4};
  snap.products = {product(1, "Riz", 100, 500), product(2, "Huile", 100), product(3, "Sucre", 100, 1000),
                   product(1, "Riz bis", 100, 700)};
  auto stock = live_stock(snap, deltas({{3, {{1, Quantity(50)}}},           // applied already
                                        {4, {{3, Quantity(100)}}},          // reported missing: counts
                                        {11, {{1, Quantity(200)}, {2, Quantity(5)}}},  // after applied_seq
                                        {12, {{3, Quantity(-300)}, {99, Quantity(1)}}}}));  // restock, unknown id
  // The later product with id 1 gives the entry; 2 has no stock, so no entry.
  EXPECT_EQ(stock, (LiveStock{{1, Quantity(500)}, {3, Quantity(1200)}}));

  // Event 11 now falls under applied_seq, so the snapshot's stock already includes it and stays at
  // 700.
  snap.applied_seq = 12;
  snap.missing_seq = {};
  EXPECT_EQ(live_stock(snap, deltas({{11, {{1, Quantity(200)}}}})),
            (LiveStock{{1, Quantity(700)}, {3, Quantity(1000)}}));
}

// Product 1 would go 95 below the minimum and product 2 95 above the maximum; wrapping around
// would turn a huge shortage into a huge stock.
TEST(LiveStock, Saturates) {
  Snapshot snap;
  snap.products = {product(1, "A", 1, INT64_MIN + 5), product(2, "B", 1, INT64_MAX - 5)};
  auto stock = live_stock(snap, deltas({{1, {{1, Quantity(100)}, {2, Quantity(-100)}}}}));
  EXPECT_EQ(stock.at(1).v, INT64_MIN);
  EXPECT_EQ(stock.at(2).v, INT64_MAX);
}

// The rules run in this order: own stock at or below 0 is out, own stock at or below low_at is
// low, a component at 0 is out, and otherwise the state is OK. A component's needed quantity is
// not compared: the dish uses 100 hundredths of product 8, yet 1 in stock still gives OK.
TEST(StockState, FirstRuleThatApplies) {
  Product dish = product(5, "Plat", 1000);
  dish.kind = "compose";
  dish.components = {Component{7, Quantity(50)}, Component{8, Quantity(100)}};
  struct Case {
    const char* what;
    std::optional<std::int64_t> own;
    std::optional<std::int64_t> low_at;
    LiveStock others;
    std::string_view expected;
  };
  const Case cases[] = {
      {"own stock 0 even with low_at", 0, 200, {}, STOCK_OUT},
      {"own stock negative", -50, {}, {}, STOCK_OUT},
      {"own stock equal to low_at", 200, 200, {}, STOCK_LOW},
      {"one hundredth above low_at", 201, 200, {}, STOCK_OK},
      {"no low_at", 1, {}, {}, STOCK_OK},
      {"a component at 0", {}, {}, {{7, Quantity(100)}, {8, Quantity(0)}}, STOCK_OUT},
      {"components without entries", {}, {}, {}, STOCK_OK},
      {"components in stock", {}, {}, {{7, Quantity(1)}, {8, Quantity(1)}}, STOCK_OK},
      {"low wins over an out component", 100, 200, {{8, Quantity(0)}}, STOCK_LOW},
  };
  for (const auto& c : cases) {
    Product p = dish;
    if (c.low_at) p.low_at = Quantity(*c.low_at);
    LiveStock stock = c.others;
    // Without an own value the map gets no entry at all, which differs from an entry of 0: a
    // missing entry does not make the product out of stock.
    if (c.own) stock[p.id] = Quantity(*c.own);
    EXPECT_EQ(stock_state(p, stock), c.expected) << c.what;
  }
}

// Products add categories in the order they first appear, and an empty one becomes `Autres`.
// Matching is case-sensitive, so `plats` stands beside `Plats`; `Boissons` is known already and
// keeps its place. `Secret` is left out because its product is inactive.
TEST(BuildCategories, SnapshotsFirstThenActiveProductsOnce) {
  Snapshot snap;
  snap.categories = std::vector<Category>{{"Boissons", std::nullopt}, {"Vins", std::string("Boissons")}};
  Product hidden = product(9, "Caché", 1);
  hidden.category = "Secret";
  hidden.active = false;
  auto with_category = [](std::int64_t id, std::string cat) {
    Product p = product(id, "P", 1);
    p.category = std::move(cat);
    return p;
  };
  snap.products = {with_category(1, "Plats"), with_category(2, ""), with_category(3, "Boissons"),
                   with_category(4, "Plats"), hidden, with_category(5, "plats")};
  EXPECT_EQ(build_categories(snap),
            (std::vector<Category>{{"Boissons", std::nullopt},
                                   {"Vins", std::string("Boissons")},
                                   {"Plats", std::nullopt},
                                   {"Autres", std::nullopt},
                                   {"plats", std::nullopt}}));
  // A snapshot may lack the category list entirely; the list then comes from the products alone.
  snap.categories.reset();
  snap.products = {with_category(1, "")};
  EXPECT_EQ(build_categories(snap), (std::vector<Category>{{"Autres", std::nullopt}}));
}

TEST(CatalogCommand, NoSnapshotIsNoCatalog) {
  Till till;
  auto items = catalog(till.s());
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), app_error(code::no_catalog, msg::no_catalog));
  auto cats = categories(till.s());
  ASSERT_FALSE(cats);
  EXPECT_EQ(cats.error(), app_error(code::no_catalog, msg::no_catalog));
}

TEST(CatalogCommand, ActiveProductsSortedByLowerCaseNameStable) {
  Till till;
  Snapshot snap;
  Product gone = product(4, "Aaa retiré", 1);
  gone.active = false;
  snap.products = {product(1, "banane", 100), product(2, "Abricot", 200), gone, product(3, "abricot", 300),
                   product(5, "Éclair", 400), product(6, "eclair", 500)};
  till.store(snap);
  auto items = catalog(till.s());
  ASSERT_TRUE(items) << items.error().detail;
  std::vector<std::int64_t> ids;
  for (const auto& i : *items) ids.push_back(i.id);
  // "éclair" sorts after "eclair" and "banane" by its UTF-8 bytes.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1, 6, 5}));
  auto cats = categories(till.s());
  ASSERT_TRUE(cats);
  EXPECT_EQ(*cats, (std::vector<Category>{{"Autres", std::nullopt}}));
}

TEST(CatalogCommand, ItemFieldsOptionsAndPhotos) {
  Till till;
  Snapshot snap;
  Product dish = product(10, "Poulet braisé", 2500);
  dish.kind = "compose";
  dish.category = "";
  dish.photo = "https://bo.example/p/poulet.jpg";
  dish.formulas = {Formula{1, "Menu", 2, Money(4500)}};
  dish.option_groups = {OptionGroup{3, "Accompagnement", 1, 1,
                                    {DishOption{31, 20, Money(0)}, DishOption{32, 21, Money(300)},
                                     DishOption{33, 404, Money(100)}}}};
  dish.components = {Component{20, Quantity(100)}};
  Product frites = product(20, "Frites", 500, 0);
  frites.active = false;  // hidden, but still names the option and counts for stock
  frites.photo = "https://bo.example/p/frites.jpg";
  Product attieke = product(21, "Attiéké", 400, 300);
  attieke.photo = "https://bo.example/p/attieke.jpg";
  attieke.category = "Accompagnements";
  Product empty_photo = product(22, "Bissap", 300);
  empty_photo.photo = "https://bo.example/p/bissap.jpg";
  snap.products = {dish, frites, attieke, empty_photo};
  till.store(snap);

  // A downloaded photo, a refused one (empty file), none for the dish.
  { std::ofstream(photo_path(till.s(), *attieke.photo)) << "jpeg"; }
  { std::ofstream(photo_path(till.s(), *empty_photo.photo)); }

  auto items = catalog(till.s());
  ASSERT_TRUE(items) << items.error().detail;
  ASSERT_EQ(items->size(), 3u);
  const CatalogItem& a = (*items)[0];  // Attiéké
  EXPECT_EQ(a.id, 21);
  EXPECT_EQ(a.photo, photo_path(till.s(), *attieke.photo).string());
  EXPECT_EQ(a.stock, Quantity(300));
  EXPECT_EQ(a.stock_state, STOCK_OK);
  EXPECT_EQ(a.category, "Accompagnements");
  EXPECT_FALSE(a.dish);
  const CatalogItem& b = (*items)[1];  // Bissap
  // A photo file exists here but is empty, which counts as no photo.
  EXPECT_EQ(b.photo, std::nullopt);
  EXPECT_EQ(b.stock, std::nullopt);
  const CatalogItem& p = (*items)[2];  // Poulet braisé
  EXPECT_TRUE(p.dish);
  EXPECT_EQ(p.photo, std::nullopt);  // no file at all
  EXPECT_EQ(p.category, "Autres");
  EXPECT_EQ(p.stock, std::nullopt);
  EXPECT_EQ(p.stock_state, STOCK_OUT);  // its component Frites is at 0
  EXPECT_EQ(p.formulas, dish.formulas);
  ASSERT_EQ(p.option_groups.size(), 1u);
  // The last field marks an option as out. Frites at stock 0 sets it; the option for product 404,
  // which the snapshot does not hold, has an empty name and is not marked, as there is no stock
  // entry to go by.
  EXPECT_EQ(p.option_groups[0], (CatalogOptionGroup{3, "Accompagnement", 1, 1,
                                                    {CatalogOption{31, "Frites", Money(0), true},
                                                     CatalogOption{32, "Attiéké", Money(300), false},
                                                     CatalogOption{33, "", Money(100), false}}}));
}

// The name depends on the photo text alone, so the same text maps to the same file, and no
// extension is added.
TEST(PhotoPath, Sha256OfThePhotoTextInThePhotosFolder) {
  // printf %s 'abc' | sha256sum
  EXPECT_EQ(photo_path_in("/data", "abc"),
            std::filesystem::path("/data/photos/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

}  // namespace
}  // namespace caisse

namespace caisse {
namespace {

// The catalogue's answer is written from pieces kept with the snapshot;
// it must be, byte for byte, what the record writer makes of catalog's
// items, whatever the photos on disk and the stock moved since.
TEST(CatalogText, SameBytesAsTheItemsWrittenByTheirWriter) {
  Till till;
  Snapshot snap = fixtures::make_big_snapshot(120);
  // With applied_seq at 0 the sale appended further down still counts against the stock; a higher
  // value could make it look already applied.
  snap.applied_seq = 0;
  Product odd = product(500, "Quote \" back\\slash \n tab\t \x01 été", 999, 0);
  odd.unit = "kg";
  odd.photo = "https://bo.example/p/odd.jpg";
  odd.option_groups = {OptionGroup{7, "Choix \"spécial\"", 0, 2,
                                   {DishOption{71, 500, Money(-5)}, DishOption{72, 9999, Money(0)}}}};
  Product hidden = product(501, "Caché", 100, 10);
  hidden.active = false;
  // Stock goes by id and the later product gives the entry, so both products with id 3 share this
  // stock of 1; the sale of 9500 below takes it to -9499, which is out.
  Product twin = product(3, "Doublon du trois", 50, 1);  // a second product with id 3
  snap.products.push_back(odd);
  snap.products.push_back(hidden);
  snap.products.push_back(twin);
  till.store(snap);

  // A failed ASSERT leaves just this lambda, so the test goes on to its next stage; `when` tells
  // which stage failed.
  auto same = [&](const char* when) {
    auto items = catalog(till.s());
    auto text = catalog_text(till.s());
    ASSERT_TRUE(items) << when;
    ASSERT_TRUE(text) << when;
    EXPECT_EQ(text->text, json::to_text(*items)) << when;
  };
  same("no photo on disk, stock as the snapshot says");

  // Photos arrive (one refused: an empty file), stock moves out and low.
  { std::ofstream(photo_path(till.s(), *snap.products[0].photo)) << "jpeg"; }
  { std::ofstream(photo_path(till.s(), *snap.products[5].photo)); }
  { std::ofstream(photo_path(till.s(), *odd.photo)) << "png"; }
  {
    auto db = till.s().db.lock();
    NewEvent sale{"9b0c6f0e-1a2b-4c3d-8e4f-5a6b7c8d9e0f", "sale", "s", "2026-03-14T09:26:53.589+00:00",
                  json::Value::object(), StockDelta{{1, Quantity(100000)}, {3, Quantity(9500)}, {5, Quantity(-7)}}};
    ASSERT_TRUE(append_event(*db, std::move(sale)));
  }
  auto items = catalog(till.s()).value();
  // These two checks make sure the setup took effect; without an item out of stock and one with a
  // photo, the comparison would pass without testing them.
  ASSERT_TRUE(std::any_of(items.begin(), items.end(), [](const CatalogItem& i) { return i.stock_state == STOCK_OUT; }));
  ASSERT_TRUE(std::any_of(items.begin(), items.end(), [](const CatalogItem& i) { return i.photo.has_value(); }));
  same("photos on disk, stock moved");

  // A new snapshot: new pieces, not the old ones.
  snap.products[1].name = "Renommé";
  // Renaming, hiding and adding in one go changes both the names and the set of items, so text
  // kept from the previous snapshot could not match.
  snap.products[1].active = false;
  snap.products.push_back(product(502, "Nouveau", 10));
  till.store(snap);
  same("after a new snapshot");
  EXPECT_NE(catalog_text(till.s())->text.find("\"Nouveau\""), std::string::npos);
  EXPECT_EQ(catalog_text(till.s())->text.find("\"Article n°2 – spécial\""), std::string::npos);
}

}  // namespace
}  // namespace caisse
