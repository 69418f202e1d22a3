// The catalogue snapshot: the back office's whole picture of the catalogue
// and of this till (device, company, selling policy, staff, products), read
// from the pull answer and from the stored body by the same field tables.
//
// `snapshot_readable` tells whether a snapshot's written text would read
// back: a value beyond the readable ranges of Money and Quantity is written
// but refused by the reader, so such a snapshot must never be stored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/record.h"
#include "db/values.h"

namespace caisse {

inline constexpr std::uint64_t DEFAULT_IDLE_LOCK_MIN = 5;

// The register this till is, as the back office knows it.
struct Device {
  std::string code;
  std::string register_;  // `register` is a keyword
  bool operator==(const Device&) const = default;
  static constexpr std::string_view json_name = "Device";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("code", &Device::code, Defaulted), field("register", &Device::register_, Defaulted)};
  }
};

struct Company {
  std::string name;
  std::string address;
  std::string phone;
  std::string timezone;
  std::string currency;
  bool operator==(const Company&) const = default;
  static constexpr std::string_view json_name = "Company";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("name", &Company::name, Defaulted), field("address", &Company::address, Defaulted),
                      field("phone", &Company::phone, Defaulted), field("timezone", &Company::timezone, Defaulted),
                      field("currency", &Company::currency, Defaulted)};
  }
};

// Whether the till may sell, how long offline, and the idle lock.
struct Policy {
  bool can_sell = true;
  std::string reason;
  std::int64_t warn_after_h = 24;
  std::int64_t manager_pin_after_h = 72;
  std::int64_t stop_after_h = 168;
  std::uint64_t idle_lock_min = DEFAULT_IDLE_LOCK_MIN;
  bool operator==(const Policy&) const = default;
  static constexpr std::string_view json_name = "Policy";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("can_sell", &Policy::can_sell, Defaulted), field("reason", &Policy::reason, Defaulted),
                      field("warn_after_h", &Policy::warn_after_h, Defaulted),
                      field("manager_pin_after_h", &Policy::manager_pin_after_h, Defaulted),
                      field("stop_after_h", &Policy::stop_after_h, Defaulted),
                      field("idle_lock_min", &Policy::idle_lock_min, Defaulted)};
  }
};

struct Staff {
  std::int64_t membership_id = 0;
  std::string first_name;
  std::string role;
  bool can_correct = false;
  std::optional<std::string> pin;  // PHC string of the PIN hash; none: no PIN yet
  bool id_changed = false;
  bool operator==(const Staff&) const = default;
  static constexpr std::string_view json_name = "Staff";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("membership_id", &Staff::membership_id), field("first_name", &Staff::first_name),
                      field("role", &Staff::role, Defaulted), field("can_correct", &Staff::can_correct, Defaulted),
                      field("pin", &Staff::pin, Defaulted), field("id_changed", &Staff::id_changed, Defaulted)};
  }
};

// A bundle: `units` whole units of the article at one price.
struct Formula {
  std::int64_t id = 0;
  std::string name;
  std::int64_t units = 0;
  Money price;
  bool operator==(const Formula&) const = default;
  static constexpr std::string_view json_name = "Formula";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("id", &Formula::id), field("name", &Formula::name), field("units", &Formula::units),
                      field("price", &Formula::price)};
  }
};

// What one unit of a dish takes out of stock.
struct Component {
  std::int64_t product_id = 0;
  Quantity quantity;
  bool operator==(const Component&) const = default;
  static constexpr std::string_view json_name = "Component";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("product_id", &Component::product_id), field("quantity", &Component::quantity)};
  }
};

struct DishOption {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  Money extra_price;
  bool operator==(const DishOption&) const = default;
  static constexpr std::string_view json_name = "DishOption";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("id", &DishOption::id), field("product_id", &DishOption::product_id),
                      field("extra_price", &DishOption::extra_price)};
  }
};

struct OptionGroup {
  std::int64_t id = 0;
  std::string name;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::vector<DishOption> options;
  bool operator==(const OptionGroup&) const = default;
  static constexpr std::string_view json_name = "OptionGroup";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("id", &OptionGroup::id), field("name", &OptionGroup::name),
                      field("min", &OptionGroup::min), field("max", &OptionGroup::max),
                      field("options", &OptionGroup::options)};
  }
};

inline constexpr std::string_view DISH_KIND = "compose";

struct Product {
  std::int64_t id = 0;
  std::string name;
  std::string kind;  // exactly DISH_KIND marks a dish
  std::string unit;
  Money price;
  bool active = true;
  std::string category;
  std::optional<std::string> photo;
  bool tracks_stock = false;
  std::optional<Quantity> stock;
  std::optional<Quantity> low_at;
  std::vector<Formula> formulas;
  std::vector<Component> components;
  std::vector<OptionGroup> option_groups;

  bool is_dish() const { return kind == DISH_KIND; }
  bool operator==(const Product&) const = default;
  static constexpr std::string_view json_name = "Product";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("id", &Product::id),
                      field("name", &Product::name),
                      field("kind", &Product::kind),
                      field("unit", &Product::unit, Defaulted),
                      field("price", &Product::price),
                      field("active", &Product::active, Defaulted),
                      field("category", &Product::category, Defaulted),
                      field("photo", &Product::photo, Defaulted),
                      field("tracks_stock", &Product::tracks_stock, Defaulted),
                      field("stock", &Product::stock, Defaulted),
                      field("low_at", &Product::low_at, Defaulted),
                      field("formulas", &Product::formulas, Defaulted),
                      field("components", &Product::components, Defaulted),
                      field("option_groups", &Product::option_groups, Defaulted)};
  }
};

struct Category {
  std::string name;
  std::optional<std::string> parent;  // none at the top level
  bool operator==(const Category&) const = default;
  static constexpr std::string_view json_name = "Category";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("name", &Category::name), field("parent", &Category::parent, Defaulted)};
  }
};

// The server's view of one register session of this till.
struct SessionState {
  std::string session;
  bool final = false;
  Money total;
  bool operator==(const SessionState&) const = default;
  static constexpr std::string_view json_name = "SessionState";
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("session", &SessionState::session), field("final", &SessionState::final),
                      field("total", &SessionState::total)};
  }
};

struct Snapshot {
  std::string version;
  std::string server_time;
  std::int64_t applied_seq = 0;
  std::vector<std::int64_t> missing_seq;
  Device device;
  Company company;
  Policy policy;
  std::vector<Staff> staff;
  std::optional<std::vector<Category>> categories;  // none is kept apart from []
  std::vector<Product> products;
  std::vector<SessionState> sessions;
  std::int64_t problems = 0;
  bool operator==(const Snapshot&) const = default;
  static constexpr std::string_view json_name = "Snapshot";
  static constexpr auto json_fields() {
    using json::field;
    using enum json::Presence;
    return std::tuple{field("version", &Snapshot::version, Defaulted),
                      field("server_time", &Snapshot::server_time, Defaulted),
                      field("applied_seq", &Snapshot::applied_seq, Defaulted),
                      field("missing_seq", &Snapshot::missing_seq, Defaulted),
                      field("device", &Snapshot::device, Defaulted),
                      field("company", &Snapshot::company, Defaulted),
                      field("policy", &Snapshot::policy, Defaulted),
                      field("staff", &Snapshot::staff, Defaulted),
                      field("categories", &Snapshot::categories, Defaulted),
                      field("products", &Snapshot::products, Defaulted),
                      field("sessions", &Snapshot::sessions, Defaulted),
                      field("problems", &Snapshot::problems, Defaulted)};
  }
};

// The stored body and the pull answer: one JSON text, one snapshot.
inline std::expected<Snapshot, JsonError> read_snapshot(std::string_view text) { return json::parse<Snapshot>(text); }
inline std::string write_snapshot(const Snapshot& s) { return json::to_text(s); }
inline void write_category(std::string& out, const Category& c) { json::write(out, c); }

// True when the written text of the snapshot reads back to it (every Money
// and Quantity within the readable ranges, every text valid UTF-8).
inline bool snapshot_readable(const Snapshot& s) { return json::readable(s); }

}  // namespace caisse
