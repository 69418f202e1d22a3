// A small catalogue for the selling tests: plain articles, a bundle, a dish
// with components and option groups, and the awkward records (an inactive
// article, a repeated id, prices at the limits).
#pragma once

#include <cstdint>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "db/arguments.h"
#include "db/snapshot.h"
#include "selling/pricing.h"

namespace caisse::test_catalogue {

// No article carries MISSING. A component and an option of Poulet point at it, so pricing meets
// references that lead nowhere.
inline constexpr std::int64_t CAFE = 1, EAU = 2, PAIN = 3, BIERE = 4, POULET = 5, RIZ = 6, HUILE = 7, TOMATE = 8,
                              PIMENT = 9, MAYO = 10, ANCIEN = 11, HOTDOG = 13, FRITES = 14, KETCHUP = 15, YACHT = 20,
                              BOUGIE = 21, MISSING = 999;
inline constexpr std::int64_t SANDWICH = 16, CAVIAR = 17, BLOC = 18;
// MENU_MIDI is a formula of two articles at different prices, 3500 on Poulet and 1800 on Hot-dog,
// so a formula id has to be looked up within its article.
inline constexpr std::int64_t PACK6 = 40, LOT = 42, MENU_MIDI = 130;
inline constexpr std::int64_t SHARED = 161, SEL = 171;
inline constexpr std::int64_t SAUCE_PIMENT = 101, SAUCE_MAYO = 102, EPICE_RIZ = 103, EPICE_FANTOME = 104,
                              GARNI_FRITES = 111, GARNI_KETCHUP = 112;

// Gives a plain article. For the richer records, snapshot() changes kind, formulas, option groups
// or active on the returned copy before pushing it.
inline Product article(std::int64_t id, std::string name, std::int64_t price, bool tracks = true) {
  Product p;
  p.id = id;
  p.name = std::move(name);
  p.kind = "simple";
  p.price = Money{price};
  p.tracks_stock = tracks;
  return p;
}

inline OptionGroup group(std::int64_t id, std::string name, std::uint64_t min, std::uint64_t max,
                         std::vector<DishOption> options) {
  return OptionGroup{id, std::move(name), min, max, std::move(options)};
}

inline DishOption option(std::int64_t id, std::int64_t product_id, std::int64_t extra) {
  return DishOption{id, product_id, Money{extra}};
}

inline Snapshot snapshot() {
  Snapshot s;
  s.products.push_back(article(CAFE, "Café", 500));
  s.products.push_back(article(EAU, "Eau", 75, false));
  s.products.push_back(article(PAIN, "Pain", 25));
  Product biere = article(BIERE, "Bière", 1000);
  // A formula has its own price for its count of units: two packs of 6 cost 2 x 5000 = 10000 and
  // take 12 beers from stock, where 12 single ones would cost 12000.
  biere.formulas = {Formula{PACK6, "Pack de 6", 6, Money{5000}}, Formula{LOT, "Lot de 1000", 1000, Money{1}}};
  s.products.push_back(biere);

  Product poulet = article(POULET, "Poulet", 3000);
  poulet.kind = std::string(DISH_KIND);
  // Quantities are hundredths, so one Poulet uses 0.5 Riz and 0.2 Piment. The other three
  // components leave no stock movement: Huile is not tracked, MISSING has no article, and Tomate
  // has quantity zero.
  poulet.components = {Component{RIZ, Quantity{50}}, Component{HUILE, Quantity{10}}, Component{MISSING, Quantity{100}},
                       Component{TOMATE, Quantity{0}}, Component{PIMENT, Quantity{20}}};
  // The first group requires exactly one choice, so a Poulet without a sauce is refused. The
  // second may be left empty.
  poulet.option_groups = {
      group(1, "Sauce", 1, 1, {option(SAUCE_PIMENT, PIMENT, 200), option(SAUCE_MAYO, MAYO, 300)}),
      group(2, "ÉPICES", 0, 1, {option(EPICE_RIZ, RIZ, 0), option(EPICE_FANTOME, MISSING, 100)}),
  };
  poulet.formulas = {Formula{MENU_MIDI, "Menu midi", 1, Money{3500}}};
  s.products.push_back(poulet);

  s.products.push_back(article(RIZ, "Riz", 100));
  s.products.push_back(article(HUILE, "Huile", 100, false));
  s.products.push_back(article(TOMATE, "Tomate", 100));
  s.products.push_back(article(PIMENT, "Piment", 50));
  Product mayo = article(MAYO, "Mayonnaise", 50);
  mayo.active = false;  // still names the option
  s.products.push_back(mayo);
  Product ancien = article(ANCIEN, "Ancien", 100);
  ancien.active = false;
  s.products.push_back(ancien);

  Product hotdog = article(HOTDOG, "Hot-dog", 1000);
  hotdog.option_groups = {group(3, "Garniture", 0, 2, {option(GARNI_FRITES, FRITES, 200), option(GARNI_KETCHUP, KETCHUP, 300)})};
  hotdog.formulas = {Formula{MENU_MIDI, "Menu midi", 1, Money{1800}}};
  s.products.push_back(hotdog);
  s.products.push_back(article(FRITES, "Frites", 300));
  s.products.push_back(article(KETCHUP, "Ketchup", 100));
  // The price sits exactly on MAX_TOTAL, and the next article has a negative one.
  s.products.push_back(article(YACHT, "Yacht", MAX_TOTAL, false));
  s.products.push_back(article(BOUGIE, "Bougie", -200));
  // Two options of one product under one id.
  Product sandwich = article(SANDWICH, "Sandwich", 800);
  sandwich.option_groups = {group(4, "Pain", 0, 1, {option(SHARED, PAIN, 0)}),
                            group(5, "Sauce", 0, 1, {option(SHARED, PIMENT, 0)})};
  s.products.push_back(sandwich);
  // Values no back office sends, for the 64-bit limits.
  Product caviar = article(CAVIAR, "Caviar", INT64_MAX);
  // The extra of 1 on top of INT64_MAX is the smallest that overflows a 64-bit unit price.
  caviar.option_groups = {group(6, "Sel", 0, 1, {option(SEL, CAFE, 1)})};
  s.products.push_back(caviar);
  Product bloc = article(BLOC, "Bloc", 100);
  bloc.kind = std::string(DISH_KIND);
  // Each half is 2^62 and fits. Both name Riz, so adding them up for one product gives 2^63, one
  // more than INT64_MAX.
  bloc.components = {Component{RIZ, Quantity{INT64_MAX / 2 + 1}}, Component{RIZ, Quantity{INT64_MAX / 2 + 1}}};
  s.products.push_back(bloc);
  // A later record with an id already used: never the one priced.
  s.products.push_back(article(CAFE, "Café en double", 9999));
  return s;
}

// The same without the records beyond the readable ranges, as a store keeps it.
inline Snapshot storable_snapshot() {
  Snapshot s = snapshot();
  // The other records keep their order, so products[0] is still the first Café, which the
  // price-change tests rely on, and the repeated id stays last.
  std::erase_if(s.products, [](const Product& p) { return p.id == CAVIAR || p.id == BLOC; });
  return s;
}

// The quantity is in hundredths: 300 means 3, and 50 means a half. With a formula it counts
// formulas, not units.
inline CartLine item(std::int64_t product, std::int64_t hundredths, std::optional<std::int64_t> formula = std::nullopt,
                     std::vector<std::int64_t> options = {}) {
  CartLine c;
  c.product_id = product;
  c.quantity = Quantity{hundredths};
  c.formula_id = formula;
  c.options = std::move(options);
  return c;
}

// The index is the zero-based position of the line in the sale being corrected. Such a line keeps
// its sold price, where one built by item() takes today's.
inline CartLine from_sale(std::int64_t product, std::int64_t hundredths, std::uint64_t index) {
  CartLine c = item(product, hundredths);
  c.from_sale = index;
  return c;
}

}  // namespace caisse::test_catalogue
