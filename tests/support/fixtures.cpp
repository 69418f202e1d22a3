/*
 * Builds catalogue, staff and sale-line records in memory with fixed or computed values, so
 * repeated calls give equal data. The small builders each fill one record, and the two snapshot
 * functions combine them into a whole catalogue. The line builders repeat ids, names and prices of
 * the sample snapshot by hand, so a change to Café or Garba there has to be carried over here.
 * Quantities count hundredths: 100 is one article. The JSON helper stands apart and rewrites a
 * value tree that has already been built.
 */
#include "support/fixtures.h"

#include <utility>

namespace caisse::fixtures {

Product product(std::int64_t id, std::string name, std::int64_t price, std::string category) {
  Product p;
  p.id = id;
  p.name = std::move(name);
  p.kind = "simple";
  p.unit = "pièce";
  p.price = Money(price);
  p.category = std::move(category);
  return p;
}

// Starts from a plain article in "Plats", then replaces the kind and unit that product() set, so
// later defaults added there also reach dishes.
Product dish(std::int64_t id, std::string name, std::int64_t price, std::vector<Component> components,
             std::vector<OptionGroup> groups) {
  Product p = product(id, std::move(name), price, "Plats");
  p.kind = std::string(DISH_KIND);
  p.unit = "portion";
  p.components = std::move(components);
  p.option_groups = std::move(groups);
  return p;
}

OptionGroup option_group(std::int64_t id, std::string name, std::uint64_t min, std::uint64_t max,
                         std::vector<DishOption> options) {
  return OptionGroup{id, std::move(name), min, max, std::move(options)};
}

// The role text follows can_correct, so the two cannot disagree in a fixture.
Staff member(std::int64_t id, std::string first_name, bool can_correct, std::optional<std::string> pin) {
  Staff s;
  s.membership_id = id;
  s.first_name = std::move(first_name);
  s.role = can_correct ? "gérant" : "caissier";
  s.can_correct = can_correct;
  s.pin = std::move(pin);
  return s;
}

Snapshot sample_snapshot() {
  Snapshot s;
  s.version = "v-2024-05-01T10:00:00Z-17";
  s.server_time = "2024-05-01T10:00:00.123+00:00";
  s.applied_seq = 41;
  // Both missing numbers lie below applied_seq, as gaps in a sequence already applied up to 41.
  s.missing_seq = {37, 39};
  s.device = Device{"ABC", "Caisse 1"};
  s.company = Company{"Maquis \"Chez Awa\"", "Rue 12, Plateau", "+225 01 02 03 04", "Africa/Abidjan", "XOF"};
  s.policy = Policy{false, "Abonnement à renouveler", -1, 48, 96, 15};
  // Two entries share membership id 8 on purpose: code that looks staff up by id alone meets a
  // duplicate here.
  s.staff = {member(7, "Awa", true, "$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA"), member(8, "Koffi"),
             member(8, "Koffi bis")};
  // Index 1 is the first of the two entries with id 8; reordering the list above would move the
  // flag to someone else.
  s.staff[1].id_changed = true;
  s.categories = std::vector<Category>{{"Boissons", std::nullopt}, {"Chaudes", "Boissons"}, {"Plats", std::nullopt}};

  Product cafe = product(12, "Café", 500, "Chaudes");
  cafe.tracks_stock = true;
  // 4250 hundredths are 42.5 articles, well over the low mark of 5.
  cafe.stock = Quantity(4250);
  cafe.low_at = Quantity(500);
  cafe.photo = "/media/products/cafe.jpg";
  cafe.formulas = {Formula{3, "Café x3", 3, Money(1200)}};

  // Inactive and with a stock below zero (-1.5), yet Garba still refers to it as a component and
  // as an option.
  Product riz = product(20, "Riz", 0);
  riz.tracks_stock = true;
  riz.stock = Quantity(-150);
  riz.active = false;

  Product sauce = product(21, "Sauce graine", 0);
  // A stock of a quarter article is given without setting tracks_stock, unlike the two products
  // above.
  sauce.stock = Quantity(25);

  Product attieke = product(22, "Attiéké", 0);
  // Replaces the "pièce" that product() put in, to have an empty unit in the sample.
  attieke.unit = "";

  // One portion takes half of product 20 and one of product 22. The groups cover a compulsory
  // single choice, an optional one whose maximum of 2 exceeds its single option, and a group with
  // no options.
  Product garba = dish(30, "Garba", 1500, {Component{20, Quantity(50)}, Component{22, Quantity(100)}},
                       {option_group(1, "Accompagnement", 1, 1,
                                     {DishOption{11, 20, Money(0)}, DishOption{12, 22, Money(250)}}),
                        option_group(2, "Sauce", 0, 2, {DishOption{13, 21, Money(100)}}),
                        option_group(3, "Vide", 0, 0, {})});
  // An absolute address, where Café has a path on the server, so both photo forms occur.
  garba.photo = "https://cdn.example.test/garba.png";

  s.products = {cafe, riz, sauce, attieke, garba};
  s.sessions = {SessionState{"0b7e9c52-5d3f-4c1e-9a49-2f6a1c9e8d10", true, Money(125000)},
                SessionState{"5f1d2c3b-4a59-4e68-8f7a-6b5c4d3e2f10", false, Money(-300)}};
  s.problems = 2;
  return s;
}

// Everything derives from n and the loop index, so equal sizes give equal snapshots. With n = 0
// the product loop does not run, and the modulo by n inside it is never reached.
Snapshot make_big_snapshot(std::size_t n) {
  Snapshot s;
  s.version = "big-" + std::to_string(n);
  s.server_time = "2024-05-01T10:00:00.000+00:00";
  s.applied_seq = 1000;
  s.device = Device{"BIG", "Caisse générale"};
  s.company = Company{"Grand maquis", "Boulevard de la République", "+225 07 00 00 00", "Africa/Abidjan", "XOF"};
  // Members 0, 3, 6 and 9 can correct; the odd ones carry a PIN hash, so 3 and 9 have both.
  for (std::int64_t k = 0; k < 12; ++k)
    s.staff.push_back(member(100 + k, "Membre " + std::to_string(k), k % 3 == 0,
                             k % 2 ? std::optional<std::string>("$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA")
                                   : std::nullopt));
  std::vector<Category> categories;
  // The first five are top-level and the rest hang below them: number 7 gets "Catégorie 2" as its
  // parent.
  for (int k = 0; k < 20; ++k)
    categories.push_back(Category{"Catégorie " + std::to_string(k),
                                  k < 5 ? std::nullopt : std::optional<std::string>("Catégorie " + std::to_string(k % 5))});
  s.categories = std::move(categories);
  s.products.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    auto id = static_cast<std::int64_t>(k + 1);
    // The 20 must match the number of categories built above, or products would name one that does
    // not exist.
    std::string category = "Catégorie " + std::to_string(k % 20);
    Product p = product(id, "Article n°" + std::to_string(id) + " – spécial", 100 + 25 * id, category);
    if (k % 2 == 0) {
      p.tracks_stock = true;
      p.stock = Quantity(10000 + 37 * id);
      p.low_at = Quantity(500);
    }
    if (k % 5 == 0) p.photo = "/media/products/" + std::to_string(id) + ".jpg";
    if (k % 3 == 0)
      p.formulas = {Formula{id * 10, "Lot de 3", 3, Money(250 * id)}, Formula{id * 10 + 1, "Lot de 6", 6, Money(480 * id)}};
    if (k % 4 == 0) {
      // Wraps round so that each reference is an id between 1 and n: with n = 10 and k = 8,
      // other(5) is 13 % 10 + 1 = 4. In very small snapshots a dish can refer to itself.
      auto other = [&](std::size_t d) { return static_cast<std::int64_t>((k + d) % n + 1); };
      p.kind = std::string(DISH_KIND);
      p.components = {Component{other(1), Quantity(50)}, Component{other(2), Quantity(100)}};
      // Ids are spaced by product id to stay distinct: product 5 has groups 50 and 51 and options
      // 500 to 504.
      p.option_groups = {
          option_group(id * 10, "Accompagnement", 1, 1,
                       {DishOption{id * 100, other(3), Money(0)}, DishOption{id * 100 + 1, other(5), Money(200)},
                        DishOption{id * 100 + 2, other(7), Money(350)}}),
          option_group(id * 10 + 1, "Suppléments", 0, 3,
                       {DishOption{id * 100 + 3, other(9), Money(100)}, DishOption{id * 100 + 4, other(11), Money(150)}})};
    }
    s.products.push_back(std::move(p));
  }
  s.sessions = {SessionState{"0b7e9c52-5d3f-4c1e-9a49-2f6a1c9e8d10", true, Money(99000)}};
  return s;
}

// Children are rebuilt first and the extra keys added afterwards, so the added values are not
// themselves extended. Scalars come back unchanged, and arrays gain no element.
json::Value with_unknown_keys(const json::Value& v) {
  if (v.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& e : v) out.push_back(with_unknown_keys(e));
    return out;
  }
  if (!v.is_object()) return v;
  json::Value out = json::Value::object();
  for (const auto& [k, e] : v.items()) out[k] = with_unknown_keys(e);
  out["zz_later"] = json::Value{{"list", {1, -2, 3.5, nullptr, {{"deep", {true, false, "é\n"}}}}}, {"empty", json::Value::object()}};
  // Holds text, so a reader that ignored case would put it in a real "name" field and the
  // difference would show.
  out["Name"] = "case differs, so unknown";
  return out;
}

Line cafe_line() {
  Line l;
  l.product_id = 12;
  l.product_name = "Café";
  l.quantity = Quantity(100);
  l.unit_price = Money(500);
  l.subtotal = Money(500);
  l.stock_exits = {StockExit{12, Quantity(100)}};
  return l;
}

// The unit price is 1500 plus the options' 250 and 100, so two portions make 3700. Product 22
// leaves the stock both as a component and as the chosen option: 2 × (100 + 100) = 400.
Line dish_line() {
  Line l;
  l.product_id = 30;
  l.product_name = "Garba";
  l.quantity = Quantity(200);
  l.unit_price = Money(1850);
  l.subtotal = Money(3700);
  l.options = {LineOption{12, "Accompagnement", "Attiéké", Money(250)}, LineOption{13, "Sauce", "Sauce graine", Money(100)}};
  l.stock_exits = {StockExit{20, Quantity(100)}, StockExit{21, Quantity(200)}, StockExit{22, Quantity(400)}};
  return l;
}

// Two formulas of three articles at 1200 each: quantity 2 × 3 × 100 = 600, subtotal 2400. No unit
// price is set, since the price belongs to the formula.
Line formula_line() {
  Line l;
  l.product_id = 12;
  l.product_name = "Café";
  l.quantity = Quantity(600);
  l.subtotal = Money(2400);
  l.formula_id = 3;
  l.formula_name = "Café x3";
  l.formula_count = 2;
  l.stock_exits = {StockExit{12, Quantity(600)}};
  return l;
}

}  // namespace caisse::fixtures
