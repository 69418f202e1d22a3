/*
 * Checks how decimal text becomes scaled integers and how those are written back. Table-driven
 * tests cover the strict hundredths parser, the trimming of white space, the string-only JSON
 * reads and the display formats. Amounts keep whole units and quantities keep hundredths, so "1.5"
 * reads as 2 in one and as 150 in the other. A seeded round trip then ties reading and writing
 * together.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "db/json.h"
#include "db/record.h"
#include "db/values.h"

namespace caisse {
namespace {

// An empty optional means refusal. Digits past the second decimal pass only when they are zeros:
// "12.500" gives 1250, but "12.345" is refused, not rounded. Ten whole digits are read, leading
// zeros included; the eleven-digit case is refused.
TEST(ParseHundredths, Table) {
  struct Case { const char* text; std::optional<std::int64_t> want; };
  const Case cases[] = {
      {"12", 1200}, {"12.", 1200}, {"12.5", 1250}, {"12.50", 1250}, {"12.500", 1250},
      {"0.05", 5}, {"-0.05", -5}, {"-0", 0}, {"-0.00", 0}, {" 7 ", 700},
      {"\u00a07\u202f", 700}, {"\u30007\t\n", 700},
      {"0000000012", 1200}, {"9999999999.99", 999'999'999'999}, {"1.1000000", 110},
      {"", std::nullopt}, {"   ", std::nullopt}, {"-", std::nullopt}, {".5", std::nullopt},
      {"-.5", std::nullopt}, {"+5", std::nullopt}, {"--5", std::nullopt}, {"- 5", std::nullopt},
      {"1 000", std::nullopt}, {"1,5", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt},
      {"12.345", std::nullopt}, {"1.005", std::nullopt}, {"1.2.3", std::nullopt},
      {"12345678901", std::nullopt}, {"\u0661\u0662", std::nullopt}, {"\uff11\uff12", std::nullopt},
      {"7\u200b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hundredths(c.text), c.want) << "text: [" << c.text << "]";
}

TEST(TrimWhiteSpace, OnlyWellFormedWhiteSpaceIsTrimmed) {
  // Some literals are split after a hex escape because the letter a that follows is itself a hex
  // digit and would be read into the escape.
  const struct {
    std::string text, want;
  } cases[] = {
      {" \t\u00a0a b\u2028\u3000", "a b"},
      {"\xA0" "a\x85", "\xA0" "a\x85"},                  // stray bytes
      {"\xC0\xA0" "a\xE0\x80\xA0", "\xC0\xA0" "a\xE0\x80\xA0"},  // overlong spaces
      {"a \xE2\x80", "a \xE2\x80"},                    // cut-short sequence
      {" \xFF ", "\xFF"},
      {" \u2029 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.want) << "text: [" << c.text << "]";
}

// An exact half goes to the even neighbour, so 1500.5 gives 1500 and 1501.5 gives 1502; anything
// beyond the half goes to the nearer unit, as 1500.51 does to 1501.
TEST(Money, ReadsHalfToEven) {
  struct Case { const char* text; std::int64_t want; };
  const Case cases[] = {
      {"1500", 1500}, {"1500.00", 1500}, {"1500.49", 1500}, {"1500.5", 1500}, {"1501.5", 1502},
      {"1500.51", 1501}, {"0.5", 0}, {"-0.5", 0}, {"-1.5", -2}, {"-2.5", -2}, {"-2.51", -3},
      {"9999999999.5", 10'000'000'000},
  };
  for (const auto& c : cases) {
    auto m = json::parse<Money>(std::string("\"") + c.text + "\"");
    ASSERT_TRUE(m) << c.text << ": " << m.error().full();
    EXPECT_EQ(m->v, c.want) << c.text;
  }
  EXPECT_EQ(json::parse<Money>("1500").error().full(),
            "invalid type: integer `1500`, expected a string at line 1 column 5");
  EXPECT_EQ(json::parse<Money>("\"1 500\"").error().message, "nombre illisible");
}

// The sign must survive a zero whole part: -5 is "-0.05", though -5 / 100 is 0. INT64_MIN has no
// positive counterpart, so negating it first would overflow.
TEST(Quantity, KeepsHundredthsAndFormats) {
  EXPECT_EQ(json::parse<Quantity>("\"2\"")->v, 200);
  EXPECT_EQ(json::parse<Quantity>("\"0.25\"")->v, 25);
  EXPECT_EQ(json::parse<Quantity>("\"1.5\"")->v, 150);
  EXPECT_EQ(json::parse<Quantity>("\"-1\"")->v, -100);
  struct Case { std::int64_t v; const char* text; };
  const Case cases[] = {{200, "2"}, {150, "1.5"}, {25, "0.25"}, {105, "1.05"}, {5, "0.05"}, {10, "0.1"},
                        {0, "0"}, {-300, "-3"}, {-5, "-0.05"}, {-150, "-1.5"},
                        {INT64_MIN, "-92233720368547758.08"}, {INT64_MAX, "92233720368547758.07"}};
  for (const auto& c : cases) EXPECT_EQ(format_quantity(c.v), c.text);
}

TEST(Values, RoundTripOverReadableRanges) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::int64_t> money(-MONEY_READABLE_MAX, MONEY_READABLE_MAX);
  std::uniform_int_distribution<std::int64_t> qty(-QUANTITY_READABLE_MAX, QUANTITY_READABLE_MAX);
  // The bounds are listed by hand because random draws would hardly ever hit them.
  std::vector<std::int64_t> ms = {-MONEY_READABLE_MAX, -1, 0, 1, MONEY_READABLE_MAX};
  std::vector<std::int64_t> qs = {-QUANTITY_READABLE_MAX, -1, 0, 1, QUANTITY_READABLE_MAX};
  for (int k = 0; k < 20000; ++k) {
    ms.push_back(money(rng));
    qs.push_back(qty(rng));
  }
  for (auto m : ms) ASSERT_EQ(json::parse<Money>(json::to_text(Money(m)))->v, m);
  for (auto q : qs) ASSERT_EQ(json::parse<Quantity>(json::to_text(Quantity(q)))->v, q);
  // One past the bound can still be written but no longer read back.
  EXPECT_FALSE(json::parse<Money>(json::to_text(Money(MONEY_READABLE_MAX + 1))));
}

TEST(Values, AmountGroups) {
  EXPECT_EQ(format_amount(0), "0");
  EXPECT_EQ(format_amount(999), "999");
  EXPECT_EQ(format_amount(1500), "1 500");
  EXPECT_EQ(format_amount(-12000), "-12 000");
  EXPECT_EQ(format_amount(9999999999), "9 999 999 999");
  EXPECT_EQ(format_amount(INT64_MIN), "-9 223 372 036 854 775 808");
}

}  // namespace
}  // namespace caisse
