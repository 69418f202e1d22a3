/*
 * Checks how the snapshot and its nested records are read from JSON, written back and judged
 * readable. Most tests are tables: each case names a reader, an input and the expected outcome,
 * which is either the record written back or the error message, and one shared loop runs them.
 * Around these tables stand round trips of complete snapshots, changes to a sample that probe the
 * limits of amounts and text, and two checks of error places. The expected texts build on one
 * constant, the written form of an empty snapshot, so a new field or default has to be entered
 * there first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "db/snapshot.h"
#include "support/fixtures.h"

namespace caisse {
namespace {

using fixtures::outcome;

// The exact text of a snapshot with nothing but defaults. Key order and the defaults of the policy
// are part of it. `categories` is null here, which is distinct from an empty list and must stay so
// when written.
constexpr std::string_view EMPTY_SNAPSHOT =
    R"({"version":"","server_time":"","applied_seq":0,"missing_seq":[],"device":{"code":"","register":""},)"
    R"("company":{"name":"","address":"","phone":"","timezone":"","currency":""},)"
    R"("policy":{"can_sell":true,"reason":"","warn_after_h":24,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":5},)"
    R"("staff":[],"categories":null,"products":[],"sessions":[],"problems":0})";

// Text and expectation are views, so a case built from a `std::string` needs that string to
// outlive the run; the tests keep such strings in local variables. `read` lets cases for different
// record types share one table.
struct Case {
  std::function<std::string(std::string_view)> read;
  std::string_view text;
  std::string_view want;  // the text written back, or the reader's message
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.text;
}

// Offset 11 is the length of `"version":"`, so the insertion point lies between the two quotes.
// `v` goes in as it is and must need no escaping.
std::string with_version(std::string_view v) {
  std::string want(EMPTY_SNAPSHOT);
  return want.replace(want.find(R"("version":"")") + 11, 0, v);
}

TEST(SnapshotRecord, Defaults) {
  // Since all fields have defaults, an empty object and an empty array mean the same, and an
  // explicit null for `categories` equals leaving it out.
  for (auto text : {"{}", "[]", " \n{ }\t\r\n", R"({"categories":null})"})
    EXPECT_EQ(outcome<Snapshot>(text), EMPTY_SNAPSHOT) << text;
  // In array form the first element is the version and the eleven others take their defaults.
  EXPECT_EQ(outcome<Snapshot>(R"(["abc"])"), with_version("abc"));
  auto empty = read_snapshot("[]").value();
  EXPECT_FALSE(empty.categories.has_value());
  EXPECT_EQ(empty.policy, Policy{});
  EXPECT_TRUE(empty.policy.can_sell);
  EXPECT_EQ(empty.policy.idle_lock_min, 5u);
}

TEST(SnapshotRecord, SnapshotCases) {
  auto snap = [](std::string_view t) { return outcome<Snapshot>(t); };
  // Exactly one element for each of the twelve fields, in declared order. A thirteenth, as in the
  // second case, is refused as trailing characters.
  std::string twelve = R"(["v","t",0,[],{},{},{},[],null,[],[],0])";
  std::string empty_categories(EMPTY_SNAPSHOT);
  // The search finds the right place because `categories` is the single null in the empty text.
  empty_categories.replace(empty_categories.find("null"), 4, "[]");
  std::string v_twelve = with_version("v");
  // The same technique as in `with_version`: 15 is the length of `"server_time":"`.
  v_twelve.replace(v_twelve.find(R"("server_time":"")") + 15, 0, "t");
  // A default covers a field that is absent, not one that is null: each field except `categories`
  // refuses null. Null still counts as given, so `categories` as null and then as a list is a
  // duplicate. A fault deep inside fails the whole snapshot: the third staff entry lacks its first
  // name and the two good ones before it are not kept.
  run({
      {snap, twelve, v_twelve},
      {snap, R"(["v","t",0,[],{},{},{},[],null,[],[],0,0])", "trailing characters"},
      {snap, R"({"categories":[]})", empty_categories},
      {snap, R"({"version":null})", "invalid type: null, expected a string"},
      {snap, R"({"server_time":null})", "invalid type: null, expected a string"},
      {snap, R"({"applied_seq":null})", "invalid type: null, expected i64"},
      {snap, R"({"missing_seq":null})", "invalid type: null, expected a sequence"},
      {snap, R"({"device":null})", "invalid type: null, expected struct Device"},
      {snap, R"({"company":null})", "invalid type: null, expected struct Company"},
      {snap, R"({"policy":null})", "invalid type: null, expected struct Policy"},
      {snap, R"({"staff":null})", "invalid type: null, expected a sequence"},
      {snap, R"({"products":null})", "invalid type: null, expected a sequence"},
      {snap, R"({"sessions":null})", "invalid type: null, expected a sequence"},
      {snap, R"({"problems":null})", "invalid type: null, expected i64"},
      {snap, R"({"applied_seq":"5"})", "invalid type: string \"5\", expected i64"},
      {snap, R"({"applied_seq":5.0})", "invalid type: floating point `5.0`, expected i64"},
      {snap, R"({"missing_seq":[1,"2"]})", "invalid type: string \"2\", expected i64"},
      {snap, R"({"version":"a","version":"a"})", "duplicate field `version`"},
      {snap, R"({"categories":null,"categories":[]})", "duplicate field `categories`"},
      {snap, R"({"categories":[{"parent":"x"}]})", "missing field `name`"},
      {snap, R"({"categories":{}})", "invalid type: map, expected a sequence"},
      {snap, "5", "invalid type: integer `5`, expected struct Snapshot"},
      {snap, R"({"version":"a"} [])", "trailing characters"},
      {snap, R"({"staff":[{"membership_id":1,"first_name":"A"},{"membership_id":2,"first_name":"B"},{"membership_id":3}]})",
       "missing field `first_name`"},
  });
}

TEST(SnapshotRecord, CategoryAndSessionState) {
  auto cat = [](std::string_view t) { return outcome<Category>(t); };
  auto ses = [](std::string_view t) { return outcome<SessionState>(t); };
  // A category may leave out its parent, even in array form, and it is then written as null. A
  // session state has no defaults, so all three elements are needed and the message gives the
  // number found. Totals are texts: 1500.5 rounds to the even 1500, a bare number is the wrong
  // type, and a space between digits makes the text unreadable.
  run({
      {cat, R"({"name":"Boissons"})", R"({"name":"Boissons","parent":null})"},
      {cat, R"({"name":"Boissons","parent":null})", R"({"name":"Boissons","parent":null})"},
      {cat, R"({"parent":"Boissons","name":"Chaudes","x":[{}]})", R"({"name":"Chaudes","parent":"Boissons"})"},
      {cat, R"(["Boissons"])", R"({"name":"Boissons","parent":null})"},
      {cat, R"([])", "invalid length 0, expected struct Category with 2 elements"},
      {cat, R"(["a","b","c"])", "trailing characters"},
      {cat, R"({"name":null})", "invalid type: null, expected a string"},
      {cat, R"("Boissons")", "invalid type: string \"Boissons\", expected struct Category"},
      {ses, R"({"session":"u","final":true,"total":"1500.5"})", R"({"session":"u","final":true,"total":"1500"})"},
      {ses, R"(["u",false,"-3"])", R"({"session":"u","final":false,"total":"-3"})"},
      {ses, R"({"session":"u"})", "missing field `final`"},
      {ses, R"({"session":"u","final":true})", "missing field `total`"},
      {ses, R"({"session":"u","final":true,"total":1500})", "invalid type: integer `1500`, expected a string"},
      {ses, R"({"session":"u","final":true,"total":"1 500"})", "nombre illisible"},
      {ses, R"({"session":"u","final":"true","total":"1"})", "invalid type: string \"true\", expected a boolean"},
      {ses, R"([])", "invalid length 0, expected struct SessionState with 3 elements"},
      {ses, R"(["u"])", "invalid length 1, expected struct SessionState with 3 elements"},
      {ses, R"(["u",true])", "invalid length 2, expected struct SessionState with 3 elements"},
      {ses, R"(["u",true,"1",4])", "trailing characters"},
  });
}

TEST(SnapshotRecord, DevicePolicyStaffCases) {
  auto dev = [](std::string_view t) { return outcome<Device>(t); };
  auto com = [](std::string_view t) { return outcome<Company>(t); };
  auto pol = [](std::string_view t) { return outcome<Policy>(t); };
  auto stf = [](std::string_view t) { return outcome<Staff>(t); };
  // Several inputs must lead to this one text: with the optional fields absent, with a null PIN,
  // in another key order and in array form.
  constexpr std::string_view awa =
      R"({"membership_id":7,"first_name":"Awa","role":"","can_correct":false,"pin":null,"id_changed":false})";
  // The hour limits are signed and accept -1, while `idle_lock_min` is unsigned and refuses it.
  // Its largest value is 18446744073709551615; one more no longer fits an integer, is read as
  // floating point and is refused for its type. For a signed id, 9223372036854775808 is still an
  // integer, so the complaint is about its value. Integer fields also refuse 168.0 and 2e1, though
  // both are whole. Keys are case-sensitive: `Code` counts as unknown and is skipped.
  run({
      {pol, "{}", R"({"can_sell":true,"reason":"","warn_after_h":24,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":5})"},
      {pol, R"({"warn_after_h":-1,"idle_lock_min":0})",
       R"({"can_sell":true,"reason":"","warn_after_h":-1,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":0})"},
      {pol, R"({"idle_lock_min":18446744073709551615})",
       R"({"can_sell":true,"reason":"","warn_after_h":24,"manager_pin_after_h":72,"stop_after_h":168,"idle_lock_min":18446744073709551615})"},
      {pol, R"({"idle_lock_min":-1})", "invalid value: integer `-1`, expected u64"},
      {pol, R"({"idle_lock_min":18446744073709551616})", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {pol, R"({"stop_after_h":168.0})", "invalid type: floating point `168.0`, expected i64"},
      {pol, R"({"warn_after_h":2e1})", "invalid type: floating point `20.0`, expected i64"},
      {pol, R"({"reason":null})", "invalid type: null, expected a string"},
      {pol, R"({"can_sell":"true"})", "invalid type: string \"true\", expected a boolean"},
      {pol, "null", "invalid type: null, expected struct Policy"},
      {dev, R"(["ABC"])", R"({"code":"ABC","register":""})"},
      {dev, R"({"code":"ABC","later":[1,{"a":[]}]})", R"({"code":"ABC","register":""})"},
      {dev, R"({"Code":"ABC"})", R"({"code":"","register":""})"},
      {dev, R"({"code":"A","code":"B"})", "duplicate field `code`"},
      {dev, R"({"code":null})", "invalid type: null, expected a string"},
      {dev, R"(["A","B","C"])", "trailing characters"},
      {com, R"({"phone":"01"})", R"({"name":"","address":"","phone":"01","timezone":"","currency":""})"},
      {stf, R"({"membership_id":7,"first_name":"Awa"})", awa},
      {stf, R"({"first_name":"Awa","pin":null,"membership_id":7})", awa},
      {stf, R"([7,"Awa"])", awa},
      {stf, R"([7,"Awa","","",null,false])", "invalid type: string \"\", expected a boolean"},
      {stf, R"([7,"Awa","chef",true,"$argon2id$x",true])",
       R"({"membership_id":7,"first_name":"Awa","role":"chef","can_correct":true,"pin":"$argon2id$x","id_changed":true})"},
      {stf, R"([7])", "invalid length 1, expected struct Staff with 6 elements"},
      {stf, R"([])", "invalid length 0, expected struct Staff with 6 elements"},
      {stf, R"({})", "missing field `membership_id`"},
      {stf, R"({"role":"x"})", "missing field `membership_id`"},
      {stf, R"({"membership_id":7})", "missing field `first_name`"},
      {stf, R"({"membership_id":7,"first_name":"Awa","role":null})", "invalid type: null, expected a string"},
      {stf, R"({"membership_id":7,"first_name":"Awa","pin":5})", "invalid type: integer `5`, expected a string"},
      {stf, R"({"membership_id":9223372036854775808,"first_name":"A"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {stf, R"({"membership_id":-9223372036854775808,"first_name":"A"})",
       R"({"membership_id":-9223372036854775808,"first_name":"A","role":"","can_correct":false,"pin":null,"id_changed":false})"},
  });
  // Reading does not check that membership ids are unique. Both entries with id 7 are kept in
  // their order, so code that looks up a member by id must expect duplicates.
  auto s = read_snapshot(R"({"staff":[{"membership_id":7,"first_name":"Awa"},{"membership_id":7,"first_name":"Ama"}]})");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->staff.size(), 2u);
  EXPECT_EQ(s->staff[1].first_name, "Ama");
}

TEST(SnapshotRecord, ProductCases) {
  auto prd = [](std::string_view t) { return outcome<Product>(t); };
  auto grp = [](std::string_view t) { return outcome<OptionGroup>(t); };
  auto opt = [](std::string_view t) { return outcome<DishOption>(t); };
  auto cmp = [](std::string_view t) { return outcome<Component>(t); };
  auto frm = [](std::string_view t) { return outcome<Formula>(t); };
  // The full written form of a product given by its four required fields. The optional photo,
  // stock and threshold appear as null, the lists as empty.
  constexpr std::string_view eau =
      R"({"id":1,"name":"Eau","kind":"simple","unit":"","price":"300","active":true,"category":"","photo":null,)"
      R"("tracks_stock":false,"stock":null,"low_at":null,"formulas":[],"components":[],"option_groups":[]})";
  constexpr std::string_view eau_bottle =
      R"({"id":1,"name":"Eau","kind":"simple","unit":"bouteille","price":"300","active":true,"category":"","photo":null,)"
      R"("tracks_stock":false,"stock":null,"low_at":null,"formulas":[],"components":[],"option_groups":[]})";
  // In array form the length in the error is the position of the first required field that is
  // missing. After three elements the reader passes over `unit`, which has a default, and stops at
  // `price`, so three and four elements both report 4. With two elements it stops at `kind` and
  // reports 2. Reading checks form and not sense: a group with a minimum of 2 and a maximum of 1
  // is accepted, and so are a negative price and a negative stock. Quantities keep their fraction,
  // as 0.5 shows.
  run({
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300"})", eau},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","photo":null,"stock":null,"low_at":null})", eau},
      {prd, R"([1,"Eau","simple","bouteille","300"])", eau_bottle},
      {prd, R"([1,"Eau","simple","","300",true,"",null,false,null,null,[],[],[]])", eau},
      {prd, R"([1,"Eau","simple","","300",true,"",null,false,null,null,[],[],[],0])", "trailing characters"},
      {prd, R"([1,"Eau","simple","bouteille"])", "invalid length 4, expected struct Product with 14 elements"},
      {prd, R"([1,"Eau","simple"])", "invalid length 4, expected struct Product with 14 elements"},
      {prd, R"([1,"Eau"])", "invalid length 2, expected struct Product with 14 elements"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple"})", "missing field `price`"},
      {prd, R"({"id":1,"kind":"simple"})", "missing field `name`"},
      {prd, R"({"Id":1,"name":"Eau","kind":"simple","price":"300"})", "missing field `id`"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":300})", "invalid type: integer `300`, expected a string"},
      {prd, R"({"id":"1","name":"Eau","kind":"simple","price":"300"})", "invalid type: string \"1\", expected i64"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","active":null})", "invalid type: null, expected a boolean"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","unit":null})", "invalid type: null, expected a string"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","category":null})", "invalid type: null, expected a string"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","tracks_stock":null})",
       "invalid type: null, expected a boolean"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","formulas":null})",
       "invalid type: null, expected a sequence"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"300","stock":"1.2.3"})", "nombre illisible"},
      {prd, R"({"id":1,"name":"Eau","kind":"simple","price":"-5","stock":"-0.5","low_at":"2"})",
       R"({"id":1,"name":"Eau","kind":"simple","unit":"","price":"-5","active":true,"category":"","photo":null,)"
       R"("tracks_stock":false,"stock":"-0.5","low_at":"2","formulas":[],"components":[],"option_groups":[]})"},
      {grp, R"({"id":1,"name":"Sauce","min":2,"max":1,"options":[]})", R"({"id":1,"name":"Sauce","min":2,"max":1,"options":[]})"},
      {grp, R"({"id":1,"name":"Sauce","min":0,"max":1})", "missing field `options`"},
      {grp, R"({"id":1,"name":"Sauce","min":-1,"max":1,"options":[]})", "invalid value: integer `-1`, expected u64"},
      {grp, R"({"id":1,"name":"Sauce","min":0,"max":1.5,"options":[]})", "invalid type: floating point `1.5`, expected u64"},
      {grp, R"([1,"Sauce",0,1])", "invalid length 4, expected struct OptionGroup with 5 elements"},
      {opt, R"({"product_id":2,"extra_price":"0"})", "missing field `id`"},
      {opt, R"([5,2,"0"])", R"({"id":5,"product_id":2,"extra_price":"0"})"},
      {opt, R"([5,2])", "invalid length 2, expected struct DishOption with 3 elements"},
      {cmp, R"({"product_id":2,"quantity":"0.5"})", R"({"product_id":2,"quantity":"0.5"})"},
      {cmp, R"({"product_id":2,"quantity":0.5})", "invalid type: floating point `0.5`, expected a string"},
      {cmp, R"([2])", "invalid length 1, expected struct Component with 2 elements"},
      {frm, R"([3,"Lot",3,"1200"])", R"({"id":3,"name":"Lot","units":3,"price":"1200"})"},
      {frm, R"([3,"Lot",3])", "invalid length 3, expected struct Formula with 4 elements"},
  });
}

// The comparison is by exact text: a capital letter or a trailing space already makes the product
// no dish.
TEST(SnapshotRecord, DishKindIsExact) {
  Product p;
  for (auto [kind, want] : {std::pair{"compose", true}, {"Compose", false}, {"compose ", false}, {"", false}}) {
    p.kind = kind;
    EXPECT_EQ(p.is_dish(), want) << kind;
  }
}

TEST(SnapshotRecord, FullSnapshotRoundTrips) {
  // Both directions are compared with this one object, so a field lost on writing as well as one
  // lost on reading would show, provided the sample gives it a value other than its default.
  const Snapshot sample = fixtures::sample_snapshot();
  const std::string written = write_snapshot(sample);
  // Every nested object of the answer carries unknown keys holding nested values.
  const std::string answer = json::write_value(fixtures::with_unknown_keys(json::to_value(sample)));
  // Makes sure the unknown keys really are in the input; without them the checks below would prove
  // nothing about skipping.
  ASSERT_NE(answer.find("zz_later"), std::string::npos);
  auto read = read_snapshot(answer);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, sample);
  // Writing is stable: text, record and text again give the same bytes, and the unknown keys are
  // gone after one pass.
  EXPECT_EQ(write_snapshot(*read), written);
  EXPECT_EQ(written.find("zz_later"), std::string::npos);
  // `rfind` with position 0 can match just at the start, so this asks whether the text begins with
  // the version.
  EXPECT_EQ(written.rfind(R"({"version":)", 0), 0u);
  auto again = read_snapshot(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, sample);

  // A generated snapshot repeats the round trip on a larger scale than the handmade sample.
  const Snapshot big = fixtures::make_big_snapshot(300);
  auto big_read = read_snapshot(write_snapshot(big));
  ASSERT_TRUE(big_read);
  EXPECT_EQ(*big_read, big);
}

TEST(SnapshotRecord, ReadableRanges) {
  // Both limits are inclusive and apply on either side of zero: `M` and `-M` can be read back, `M
  // + 1` and `-M - 1` cannot.
  constexpr std::int64_t M = MONEY_READABLE_MAX, Q = QUANTITY_READABLE_MAX;
  // One change to a fresh sample, with the verdict expected after it. The changes index straight
  // into the sample, so it must keep at least five products, the fifth with a second component and
  // a second option group, as well as two sessions and two categories.
  struct Mutation {
    const char* what;
    std::function<void(Snapshot&)> apply;
    bool readable;
  };
  // Each kind of amount has a case of its own, because a check that forgot one nested list would
  // still pass the others. The formula price is the smallest 64-bit integer, which has no positive
  // counterpart, so a check by absolute value would overflow on it. The two invalid texts are a
  // character cut after its first byte and a byte that cannot occur in UTF-8.
  const std::vector<Mutation> cases = {
      {"sample", [](Snapshot&) {}, true},
      {"prices at both limits", [&](Snapshot& s) { s.products[0].price = Money(M); s.products[1].price = Money(-M); }, true},
      {"stock at both limits", [&](Snapshot& s) { s.products[0].stock = Quantity(Q); s.products[1].low_at = Quantity(-Q); }, true},
      {"price one above", [&](Snapshot& s) { s.products[0].price = Money(M + 1); }, false},
      {"price one below", [&](Snapshot& s) { s.products[0].price = Money(-M - 1); }, false},
      {"stock one above", [&](Snapshot& s) { s.products[0].stock = Quantity(Q + 1); }, false},
      {"threshold one below", [&](Snapshot& s) { s.products[0].low_at = Quantity(-Q - 1); }, false},
      {"formula price", [&](Snapshot& s) { s.products[0].formulas[0].price = Money(std::numeric_limits<std::int64_t>::min()); }, false},
      {"component quantity", [&](Snapshot& s) { s.products[4].components[1].quantity = Quantity(Q + 1); }, false},
      {"option extra price", [&](Snapshot& s) { s.products[4].option_groups[1].options[0].extra_price = Money(M + 1); }, false},
      {"session total", [&](Snapshot& s) { s.sessions[1].total = Money(-M - 1); }, false},
      {"invalid UTF-8 in a name", [](Snapshot& s) { s.staff[0].first_name = "A\xC3"; }, false},
      {"invalid UTF-8 in a category parent", [](Snapshot& s) { (*s.categories)[1].parent = "\xFF"; }, false},
  };
  for (const auto& c : cases) {
    // A new sample for each case, so one change cannot hide or cause the failure of the next.
    Snapshot s = fixtures::sample_snapshot();
    c.apply(s);
    EXPECT_EQ(snapshot_readable(s), c.readable) << c.what;
    // The check says exactly whether the written text reads back.
    auto back = read_snapshot(write_snapshot(s));
    // Reading must succeed and also give an equal snapshot. Text that came back altered would
    // count as not readable.
    EXPECT_EQ(back.has_value() && *back == s, c.readable) << c.what;
  }
  // A price that reads yet rounds beyond the readable range.
  auto s = read_snapshot(R"({"products":[{"id":1,"name":"x","kind":"","price":"9999999999.5"}]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->products[0].price, Money(10'000'000'000));
  EXPECT_FALSE(snapshot_readable(*s));
  EXPECT_EQ(read_snapshot(write_snapshot(*s)).error().message, "nombre illisible");
}

TEST(SnapshotRecord, ErrorPlaces) {
  // The column starts again after the line break. On the second line `-1` fills columns 31 and 32,
  // and the error is placed just behind it.
  EXPECT_EQ(read_snapshot("{\n  \"policy\": {\"idle_lock_min\": -1}\n}").error().full(),
            "invalid value: integer `-1`, expected u64 at line 2 column 33");
  // The second key ends at column 24. The duplicate is reported there, before its value is looked
  // at.
  EXPECT_EQ(read_snapshot(R"({"version":"a","version":"a"})").error().full(), "duplicate field `version` at line 1 column 25");
}

}  // namespace
}  // namespace caisse
