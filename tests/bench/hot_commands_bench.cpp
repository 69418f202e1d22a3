// The commands the page calls most, through the till's own command host as
// the page calls them, on generated catalogues of 2,000 and 20,000 products
// (dishes with options, formulas) and with no history or 50,000 sales of a
// closed session and their confirmed events; the open session always holds
// 500 sales. Each benchmark prints p50 and p99 of its calls and its budget;
// after the run, the ratios 20,000 / 2,000 products and 50,000 sales / none
// of every p50 (budget 1.5 each), and the resident memory of the till
// holding the 20,000-product catalogue.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "auth/login.h"
#include "bench/hosted_till.h"

namespace caisse::bench {
namespace {

struct Shape {
  std::size_t products;
  std::size_t history;
  bool operator==(const Shape&) const = default;
  auto operator<=>(const Shape&) const = default;
};

constexpr Shape SHAPES[] = {{2000, 0}, {20000, 0}, {2000, 50000}, {20000, 50000}};
constexpr std::size_t OPEN_SALES = 500;

std::string label(Shape s) { return std::to_string(s.products) + "p/" + std::to_string(s.history) + "h"; }

struct Held {
  std::unique_ptr<HostedTill> till;
  Shape shape{};
  double till_mib = 0;
};

Held& held() {
  static Held h;
  return h;
}

// One till at a time: the one before is gone when the next is built, so
// the memory it takes is its own.
HostedTill& till_for(Shape shape) {
  Held& h = held();
  if (h.till && h.shape == shape) return *h.till;
  h.till.reset();
  malloc_trim(0);
  const double before = resident_mib();
  h.till = std::make_unique<HostedTill>(shape.products);
  if (shape.history > 0) h.till->add_history(shape.history);
  h.till->add_open_sales(OPEN_SALES);
  h.till->call_ok("catalog", json::Value::object());  // the catalogue held as the selling screen holds it
  h.shape = shape;
  h.till_mib = resident_mib() - before;
  return *h.till;
}

// p50 of every command at every shape, for the ratios.
std::map<std::pair<std::string, Shape>, double>& medians() {
  static std::map<std::pair<std::string, Shape>, double> m;
  return m;
}
std::map<Shape, std::pair<double, double>>& memory() {
  static std::map<Shape, std::pair<double, double>> m;
  return m;
}

json::Value cart_for(std::size_t n) {
  // Near the end of the list: a dish with one option of each group, a
  // formula, a fractional quantity and plain articles.
  const auto last = static_cast<std::int64_t>(n);
  const std::int64_t dish = last - 3;  // generated dishes are 4k+1
  const std::int64_t bundled = last - 1;  // 3k+1 carry formulas
  return json::Value::array({json::Value{{"product_id", last - 2}, {"quantity", "1.5"}},
                             json::Value{{"product_id", dish}, {"quantity", "2"}, {"options", {dish * 100 + 1, dish * 100 + 3}}},
                             json::Value{{"product_id", bundled}, {"quantity", "2"}, {"formula_id", bundled * 10}},
                             json::Value{{"product_id", last / 2}, {"quantity", "1"}},
                             json::Value{{"product_id", last}, {"quantity", "3.25"}}});
}

using Call = std::function<bool(HostedTill&, std::string& error)>;

bool through(HostedTill& t, const std::string& name, json::Value args, std::string& error) {
  auto answer = t.call(name, std::move(args));
  if (answer.kind == commands::Answer::Kind::Value) return true;
  error = name + ": " + commands::envelope(answer);
  return false;
}

void run(benchmark::State& state, const std::string& name, Shape shape, double budget_ms, const Call& call) {
  HostedTill& t = till_for(shape);
  std::string error;
  if (!call(t, error)) {  // an answer, not an error, is what is timed
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = call(t, error);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["budget_ms"] = budget_ms;
  medians()[{name, shape}] = p50;
  if (shape.products == 20000) memory()[shape] = {resident_mib(), held().till_mib};
}

std::uint64_t next_sale = 0;

void register_all() {
  struct Command {
    std::string name;
    double budget_ms;
    std::function<Call(Shape)> make;
  };
  const std::vector<Command> commands = {
      {"quote", 0.5,
       [](Shape s) {
         return Call([cart = cart_for(s.products)](HostedTill& t, std::string& e) {
           return through(t, "quote", json::Value{{"cart", cart}}, e);
         });
       }},
      {"checkout", 2,
       [](Shape s) {
         return Call([cart = cart_for(s.products), total = std::string()](HostedTill& t, std::string& e) mutable {
           if (total.empty()) {
             auto q = json::parse_value(t.call_ok("quote", json::Value{{"cart", cart}})).value();
             total = q["total"].get<std::string>();
           }
           char uuid[37];
           std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012llx",
                         static_cast<unsigned long long>(++next_sale));
           return through(t, "checkout",
                          json::Value{{"uuid", uuid}, {"cart", cart}, {"payment", {{"method", "card"}, {"shown_total", total}}}},
                          e);
         });
       }},
      {"state", 0.5,
       [](Shape) { return Call([](HostedTill& t, std::string& e) { return through(t, "state", json::Value::object(), e); }); }},
      {"lock check", 0.5,
       [](Shape) {
         return Call([](HostedTill& t, std::string& e) {
           auto user = require_unlocked(t.direct());
           if (!user) e = user.error().message;
           return user.has_value();
         });
       }},
      {"staff", 0.5,
       [](Shape) { return Call([](HostedTill& t, std::string& e) { return through(t, "staff", json::Value::object(), e); }); }},
      {"catalog", 30,
       [](Shape) { return Call([](HostedTill& t, std::string& e) { return through(t, "catalog", json::Value::object(), e); }); }},
      {"categories", 0.5,
       [](Shape) {
         return Call([](HostedTill& t, std::string& e) { return through(t, "categories", json::Value::object(), e); });
       }},
      {"sales", 20,
       [](Shape) { return Call([](HostedTill& t, std::string& e) { return through(t, "sales", json::Value::object(), e); }); }},
  };
  for (Shape shape : SHAPES)
    for (const Command& c : commands)
      benchmark::RegisterBenchmark(("BM_Hot/" + c.name + "/" + label(shape)).c_str(),
                                   [c, shape, call = c.make(shape)](benchmark::State& st) {
                                     run(st, c.name, shape, c.budget_ms, call);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
}

const bool registered = (register_all(), true);

}  // namespace

void print_hot_summary() {
  if (medians().empty()) return;
  held().till.reset();
  std::printf("\nHot commands, p50 ratios (budget 1.5 each)\n%-12s %16s %16s %18s %18s\n", "command",
              "20000/2000 (0h)", "20000/2000 (50k)", "50k/0h (2000p)", "50k/0h (20000p)");
  std::vector<std::string> names;
  for (const auto& [key, p50] : medians())
    if (std::find(names.begin(), names.end(), key.first) == names.end()) names.push_back(key.first);
  auto ratio = [](const std::string& name, Shape a, Shape b) {
    auto x = medians().find({name, a});
    auto y = medians().find({name, b});
    return x == medians().end() || y == medians().end() || y->second <= 0 ? 0.0 : x->second / y->second;
  };
  for (const auto& name : names)
    std::printf("%-12s %16.2f %16.2f %18.2f %18.2f\n", name.c_str(), ratio(name, {20000, 0}, {2000, 0}),
                ratio(name, {20000, 50000}, {2000, 50000}), ratio(name, {2000, 50000}, {2000, 0}),
                ratio(name, {20000, 50000}, {20000, 0}));
  for (const auto& [shape, mib] : memory())
    std::printf("Resident memory holding the %zu-product catalogue (%zu sales of history): %.1f MiB "
                "(the till itself: %.1f MiB)\n",
                shape.products, shape.history, mib.first, mib.second);
}

}  // namespace caisse::bench
