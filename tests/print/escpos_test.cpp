#include "print/escpos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "support/hex.h"
#include "support/gcc12_restrict.h"

namespace caisse {
namespace {

using test::hex;
using test::unhex;

// The bytes one builder operation appends after the five start bytes.
template <class F>
std::string appended(std::uint64_t width, F&& op) {
  auto b = TicketBuilder::start_ticket(width, 19);
  op(b);
  return b.bytes().substr(5);
}

std::string line(std::string_view text) { return appended(48, [&](auto& b) { b.write_text_line(text); }); }

TEST(TicketEncoding, EveryTableCharacterGivesItsByteAndOthersPrintQuestionMark) {
  std::set<std::uint8_t> bytes;
  for (const auto& [c, byte] : CP858_MAP) {
    EXPECT_EQ(encode_cp858(c), byte) << static_cast<std::uint32_t>(c);
    bytes.insert(byte);
  }
  EXPECT_EQ(bytes.size(), CP858_MAP.size());  // no byte given twice
  EXPECT_EQ(encode_cp858(U'A'), 0x41);
  EXPECT_EQ(encode_cp858(0x7F), 0x7F);  // below U+0080: the same value
  for (char32_t c : {U'ß', U'Å', U'ã', U'\u2012', U'\u201E', U'\U0001F600', U'\uFFFD'})
    EXPECT_EQ(encode_cp858(c), 0x3F) << static_cast<std::uint32_t>(c);
}

TEST(TicketEncoding, TextLinesAreEncodedCharacterByCharacter) {
  EXPECT_EQ(hex(line("Crème brûlée")), "43 72 8A 6D 65 20 62 72 96 6C 82 65 0A");
  EXPECT_EQ(hex(line("ß Å ã €")), "3F 20 3F 20 3F 20 D5 0A");
  EXPECT_EQ(hex(line("«°»")), "AE F8 AF 0A");
  EXPECT_EQ(hex(line("\xC3")), "3F 0A");  // a broken UTF-8 sequence is one unknown character
}

TEST(TicketCleanUp, TypographyWhiteSpaceAndControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\u2013b\u2014c", "a-b-c"},
      {"l\u2019eau \u2018x\u2019", "l'eau 'x'"},
      {"\u201Cok\u201D", "\"ok\""},
      {"Et\u2026", "Et..."},
      {"\u0152uf \u0153uf", "OEuf oeuf"},
      {"a\tb\nc\rd\ve\ff", "a b c d e f"},
      {"a\u0085b\u00A0c\u1680d\u2000e\u200Af\u2028g\u2029h\u202Fi\u205Fj\u3000k", "a b c d e f g h i j k"},
      {std::string("a\0b\x1B@c\x7F" "d\u009Be\x01", 12), "ab@cde"},
      {"\u2012\u2015\u201A\u201E", "\u2012\u2015\u201A\u201E"},  // left for the encoder's "?"
      {"Crème «brûlée»", "Crème «brûlée»"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_ticket_text(c.in), c.out) << c.in;
}

TEST(TicketCleanUp, NoTextCanInjectAPrinterCommand) {
  std::string hostile;
  for (int b = 0; b < 0x80; ++b) hostile += static_cast<char>(b);
  hostile += "\u0085\u009B\u0090";
  auto b = TicketBuilder::start_ticket(48, 19);
  b.write_wrapped(hostile);
  b.write_centred(hostile);
  b.write_title(hostile);
  b.write_columns(hostile, hostile);
  auto bytes = b.bytes();
  // Once the builder's own commands are taken out, the only byte below 0x20
  // left is the line feed.
  for (std::string_view cmd : {std::string_view("\x1B\x40\x1B\x74\x13", 5), std::string_view("\x1B\x61\x01", 3),
                               std::string_view("\x1B\x61\x00", 3), std::string_view("\x1D\x21\x11", 3),
                               std::string_view("\x1D\x21\x00", 3)})
    for (auto p = bytes.find(cmd); p != std::string::npos; p = bytes.find(cmd)) bytes.erase(p, cmd.size());
  for (unsigned char c : bytes) EXPECT_TRUE(c >= 0x20 || c == 0x0A) << int(c);
  EXPECT_EQ(bytes.find('\x7F'), std::string::npos);
}

TEST(TicketWrap, WordsAndWidths) {
  using Lines = std::vector<std::string>;
  std::string sixty(60, 'x');
  struct Case {
    std::string text;
    std::uint64_t width;
    Lines lines;
  } cases[] = {
      {"", 24, {""}},
      {"   ", 24, {""}},
      {sixty, 24, {std::string(24, 'x'), std::string(24, 'x'), std::string(12, 'x')}},
      {std::string(24, 'y'), 24, {std::string(24, 'y')}},
      {"ab cde", 6, {"ab cde"}},
      {"ab cde", 5, {"ab", "cde"}},
      {"  a   b  ", 8, {"a b"}},
      {"abcdefghij kl mn", 8, {"abcdefgh", "ij kl mn"}},
      {"é è ê", 5, {"é è ê"}},  // characters, not bytes
      {"Crème brûlée", 6, {"Crème", "brûlée"}},
      {"abc", 0, {"a", "b", "c"}},  // a zero width still ends
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

CAISSE_GCC12_RESTRICT_OFF  // "literal" + std::string below
TEST(TicketColumns, LeftWrapsAndRightEndsAtTheLastColumn) {
  const std::string left = "Ticket ABC-000012", date = "05/03/2024 14:07";
  struct Case {
    std::uint64_t width;
    std::string left, right;
    std::vector<std::string> lines;
  } cases[] = {
      {48, left, date, {left + std::string(15, ' ') + date}},
      {32, left, date, {"Ticket", "ABC-000012" + std::string(6, ' ') + date}},
      {24, left, date, {"Ticket", "ABC-0000", "12" + std::string(6, ' ') + date}},
      {24, "ab", std::string(30, 'r'), {"ab " + std::string(30, 'r')}},
      {24, "", "5 000", {std::string(19, ' ') + "5 000"}},
      {24, "Fond", "", {"Fond" + std::string(20, ' ')}},
      {24, "Tout à fait", "é", {"Tout à fait" + std::string(12, ' ') + "é"}},
      {24, "x", "a\x1B" "b", {"x" + std::string(21, ' ') + "ab"}},
  };
  for (const auto& c : cases) {
    auto bytes = appended(c.width, [&](auto& b) { b.write_columns(c.left, c.right); });
    std::string expect_bytes = appended(c.width, [&](auto& b) {
      for (const auto& l : c.lines) b.write_text_line(l);
    });
    EXPECT_EQ(bytes, expect_bytes) << c.width << " " << c.left << " | " << c.right;
    if (c.width == 48) { EXPECT_EQ(bytes.size(), 49u); }
  }
}
CAISSE_GCC12_RESTRICT_ON

TEST(TicketFrames, StartFinishAndCommands) {
  auto b = TicketBuilder::start_ticket(48, 19);
  EXPECT_EQ(hex(b.bytes()), "1B 40 1B 74 13");
  EXPECT_EQ(hex(std::move(b).finish_ticket()), "1B 40 1B 74 13 0A 0A 0A 1D 56 42 00");

  EXPECT_EQ(hex(appended(48, [](auto& t) { t.write_wrapped(""); })), "0A");
  EXPECT_EQ(hex(appended(48, [](auto& t) { t.write_title(""); })), "1B 61 01 1D 21 11 0A 1D 21 00 1B 61 00");
  EXPECT_EQ(hex(appended(48, [](auto& t) { t.write_centred("ok"); })), "1B 61 01 6F 6B 0A 1B 61 00");
  EXPECT_EQ(hex(appended(48, [](auto& t) { t.write_drawer_pulse(); })), "1B 70 00 19 FA");
  EXPECT_EQ(hex(appended(48, [](auto& t) {
              t.set_bold(true);
              t.set_bold(false);
            })),
            "1B 45 01 1B 45 00");
  EXPECT_EQ(appended(24, [](auto& t) { t.write_rule(); }), std::string(24, '-') + "\n");
  EXPECT_EQ(TicketBuilder::start_ticket(48, 255).bytes(), unhex("1B 40 1B 74 FF"));
}

TEST(TicketFrames, WidthIsClampedInSixtyFourBits) {
  struct Case {
    std::uint64_t given, used;
  } cases[] = {{0, 24},   {20, 24}, {24, 24}, {48, 48}, {64, 64}, {80, 64}, {(1ull << 32) + 48, 64},
               {std::numeric_limits<std::uint64_t>::max(), 64}};
  for (auto c : cases) EXPECT_EQ(TicketBuilder::start_ticket(c.given, 19).width(), c.used) << c.given;
  // Titles wrap at half the width: 24 characters at 48.
  auto title = appended(48, [](auto& t) { t.write_title(std::string(30, 'T')); });
  EXPECT_EQ(title, "\x1B\x61\x01\x1D\x21\x11" + std::string(24, 'T') + "\n" + std::string(6, 'T') + "\n" +
                       std::string("\x1D\x21\x00\x1B\x61\x00", 6));
}

TEST(TicketFrames, HeaderSkipsBlankAddressAndPhone) {
  auto b = TicketBuilder::start_ticket(24, 19);
  b.write_ticket_header("Chez Awa", "   ", "");
  EXPECT_EQ(b.bytes().substr(5), "\x1B\x61\x01\x1D\x21\x11" "Chez Awa\n" + std::string("\x1D\x21\x00\x1B\x61\x00", 6) +
                                     std::string(24, '-') + "\n");
  auto full = TicketBuilder::start_ticket(24, 19);
  full.write_ticket_header("", "  Rue  12 ", "\u00A0+225 01\u00A0");
  EXPECT_EQ(full.bytes().substr(5), "\x1B\x61\x01\x1D\x21\x11\n" + std::string("\x1D\x21\x00\x1B\x61\x00", 6) +
                                        "\x1B\x61\x01Rue 12\n" + std::string("\x1B\x61\x00", 3) +
                                        "\x1B\x61\x01+225 01\n" + std::string("\x1B\x61\x00", 3) +
                                        std::string(24, '-') + "\n");
}

TEST(TicketText, AmountsAndDates) {
  struct Amount {
    std::int64_t v;
    std::string text;
  } amounts[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1 000"},
                 {1'500'000, "1 500 000"},
                 {-500, "-500"},
                 {std::numeric_limits<std::int64_t>::min(), "-9 223 372 036 854 775 808"}};
  for (const auto& a : amounts) EXPECT_EQ(format_amount(Money(a.v)), a.text);

  struct Date {
    std::string in, out;
  } dates[] = {
      {"2024-03-05T14:07:31+01:00", "05/03/2024 14:07"},
      {"2024-12-31T23:59:59Z", "31/12/2024 23:59"},
      {"2024-12-31t23:59:59z", "31/12/2024 23:59"},
      {"2024-06-01T08:05:00.123456789-05:30", "01/06/2024 08:05"},
      {"2024-02-29T00:00:00+00:00", "29/02/2024 00:00"},
      {"2023-02-29T00:00:00+00:00", ""},
      {"2024-02-30T00:00:00Z", ""},
      {"2024-03-05 14:07:31+01:00", ""},
      {"2024-03-05T24:00:00Z", ""},
      {"2024-03-05T14:07:31", ""},
      {"2024-03-05T14:07:31.Z", ""},
      {"2024-03-05T14:07:31+0100", ""},
      {"2024-03-05T14:07:31Z ", ""},
      {"2024-13-05T14:07:31Z", ""},
      {"pas une date", ""},
      {"", ""},
  };
  for (const auto& d : dates) EXPECT_EQ(format_ticket_date(d.in), d.out) << d.in;
}

}  // namespace
}  // namespace caisse
