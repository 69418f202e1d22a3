// Record fixtures shared by tests and benchmarks: small builders for the
// catalogue snapshot and sale lines, a sample restaurant that fills every
// nested record, and generated snapshots of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json.h"
#include "db/record.h"
#include "db/lines.h"
#include "db/snapshot.h"

namespace caisse::fixtures {

// A plain active article.
Product product(std::int64_t id, std::string name, std::int64_t price, std::string category = {});
// A dish ("compose") with its components and option groups.
Product dish(std::int64_t id, std::string name, std::int64_t price, std::vector<Component> components,
             std::vector<OptionGroup> groups);
OptionGroup option_group(std::int64_t id, std::string name, std::uint64_t min, std::uint64_t max,
                         std::vector<DishOption> options);
Staff member(std::int64_t id, std::string first_name, bool can_correct = false,
             std::optional<std::string> pin = std::nullopt);

// A small restaurant: every record and list of a snapshot holds something,
// with non-default values, French names and an escaped text.
Snapshot sample_snapshot();

// n products (one in four a dish with two option groups, one in three with
// formulas, stock on half of them), 20 categories and 12 staff members.
Snapshot make_big_snapshot(std::size_t n);

// The same value tree with an unknown key added to every object, holding
// nested objects and arrays, so that a reader must skip them at each level.
json::Value with_unknown_keys(const json::Value& v);

// One article of product 12 "Café" at 500, one exit of one article.
Line cafe_line();
// A dish line with two options, and a formula line.
Line dish_line();
Line formula_line();

// What reading text as T gives: the record written back (compact, declaration
// order) when it reads, else the reader's message without its place.
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::parse<T>(text);
  return r ? json::to_text(*r) : r.error().message;
}
// The same for a parsed value (command arguments).
template <class T>
std::string value_outcome(std::string_view text) {
  auto v = json::parse_value(text);
  if (!v) return "unparsable test input: " + v.error().full();
  auto r = json::from_value<T>(*v);
  return r ? json::to_text(*r) : r.error().full();
}

}  // namespace caisse::fixtures
