/*
 * Checks how printer settings are stored and read back, and how a print job reaches its transport.
 * The settings half feeds one JSON text to two readers, one working on raw text and one on a
 * parsed value, and expects the same Printer or the same message from both. The sending half swaps
 * the real transports for a Recorder, so a test sees which transport was chosen and what it was
 * given, without a printer.
 */
#include "print/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace caisse {
namespace {

TEST(PrinterSettings, DefaultsAndKeyOrder) {
  Printer p;
  EXPECT_EQ(write_printer(p),
            R"({"kind":"none","target":"","width":48,"codepage":19,"drawer":false,"auto_print":true})");
  EXPECT_FALSE(printer_ready(p));
  // A till with no stored setting gets the defaults as a success, not an error; stored text that
  // cannot be read is treated differently further down.
  auto absent = printer_from_setting(std::nullopt);
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, Printer{});

  // Each field differs from its default, so a field lost in writing or reading would come back as
  // the default and fail the comparison.
  Printer custom{"network", "imprimante:9101", 32, 2, true, false};
  auto back = read_printer(write_printer(custom));
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, custom);
  EXPECT_TRUE(printer_ready(custom));
}

// An object may omit keys or carry unknown ones, and an array fills fields by position, with
// defaults for what is left out. Numbers are strict: 255 fits the codepage but 300 is refused, and
// 48.0 is no integer. A width of 0 is accepted.
TEST(PrinterSettings, ReadersAgreeOnKeysTypesAndDefaults) {
  struct Case {
    std::string text;
    std::optional<Printer> want;  // none: refused
    std::string error = {};       // the reader's message, when refused
  } cases[] = {
      {R"({"kind":"windows","target":"Caisse"})", Printer{"windows", "Caisse", 48, 19, false, true}},
      {R"({"kind":"network","extra":[1,{"a":2}],"width":0})", Printer{"network", "", 0, 19, false, true}},
      {R"(["network","10.0.0.9",40])", Printer{"network", "10.0.0.9", 40, 19, false, true}},
      {R"([])", Printer{}},
      {R"({})", Printer{}},
      {R"({"width":18446744073709551615,"codepage":255})",
       Printer{"none", "", 18446744073709551615ull, 255, false, true}},
      {R"({"codepage":300})", std::nullopt, "invalid value: integer `300`, expected u8"},
      {R"({"width":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"width":48.0})", std::nullopt, "invalid type: floating point `48.0`, expected u64"},
      {R"({"kind":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"drawer":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct Printer"},
      {R"("none")", std::nullopt, "invalid type: string \"none\", expected struct Printer"},
  };
  for (const auto& c : cases) {
    auto from_text = read_printer(c.text);
    // parse_value is dereferenced unchecked, so a text in this table must be valid JSON even when
    // it is to be refused as a Printer.
    auto from_value = printer_from_value(*json::parse_value(c.text));
    if (c.want) {
      ASSERT_TRUE(from_text) << c.text << ": " << from_text.error().full();
      ASSERT_TRUE(from_value) << c.text << ": " << from_value.error().full();
      EXPECT_EQ(*from_text, *c.want) << c.text;
      EXPECT_EQ(*from_value, *c.want) << c.text;
    } else {
      ASSERT_FALSE(from_text) << c.text;
      ASSERT_FALSE(from_value) << c.text;
      EXPECT_EQ(from_text.error().message, c.error) << c.text;
      EXPECT_EQ(from_value.error().message, c.error) << c.text;
    }
  }
  // Seven values by position are too many for both forms.
  std::string seven = R"(["a","b",1,2,true,true,7])";
  EXPECT_FALSE(read_printer(seven));
  auto seven_value = printer_from_array(*json::parse_value(seven));
  ASSERT_FALSE(seven_value);
  EXPECT_EQ(seven_value.error().message, "invalid length 7, expected fewer elements in array");
  // Stored text: only white space may follow.
  EXPECT_TRUE(read_printer("{\"kind\":\"none\"} \n\t"));
  EXPECT_FALSE(read_printer("{\"kind\":\"none\"} x"));
}

// The parser's own text goes into detail, apart from the general message. Column 25 is the colon
// after the second `kind`: the first member and its comma end at column 18, and the key takes 19
// to 24.
TEST(PrinterSettings, UnreadableStoredTextIsTheStorageError) {
  auto dup = printer_from_setting(std::string(R"({"kind":"network","kind":"none"})"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().code, code::storage);
  EXPECT_EQ(dup.error().message, msg::data_unreadable);
  EXPECT_EQ(dup.error().detail, "duplicate field `kind` at line 1 column 25");
}

// Transports that record what they were asked to send.
struct Recorder {
  struct Call {
    std::string transport, target, document, bytes;
  };
  std::vector<Call> calls;
  // When set, both transports record the call first and fail afterwards, so a failing test can
  // still inspect what was sent.
  std::optional<std::string> failure;
  // The returned functions hold a pointer to this Recorder, so it must outlive them.
  PrintTransports transports() {
    return {[this](std::string_view target, std::string_view bytes) -> std::expected<void, std::string> {
              calls.push_back({"network", std::string(target), "", std::string(bytes)});
              if (failure) return std::unexpected(*failure);
              return {};
            },
            [this](std::string_view printer, std::string_view document,
                   std::string_view bytes) -> std::expected<void, std::string> {
              calls.push_back({"spooler", std::string(printer), std::string(document), std::string(bytes)});
              if (failure) return std::unexpected(*failure);
              return {};
            }};
  }
};

// Two kinds are special: `none` sends nothing whatever its target, and `network` needs a non-empty
// target. Other spellings, such as `Network`, the empty kind or `none ` with a trailing space, go
// to the spooler.
TEST(SendPrintJob, DispatchesOnTheExactKind) {
  struct Case {
    std::string kind, target;
    std::string transport;  // "" when nothing may be sent
  } cases[] = {
      {"network", "", ""},           {"none", "Caisse", ""},         {"none", "", ""},
      {"network", "host:1", "network"}, {"Network", "host:1", "spooler"}, {"windows", "Caisse", "spooler"},
      {"", "Caisse", "spooler"},     {"none ", "Caisse", "spooler"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    Printer p{c.kind, c.target};
    auto r = send_print_job(p, "BALVO essai", "abc", rec.transports());
    if (c.transport.empty()) {
      ASSERT_FALSE(r) << c.kind;
      EXPECT_EQ(r.error(), app_error(code::printer, msg::printer_none));
      EXPECT_TRUE(rec.calls.empty());
      continue;
    }
    ASSERT_TRUE(r) << c.kind;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].transport, c.transport) << c.kind;
    EXPECT_EQ(rec.calls[0].target, c.target);
    EXPECT_EQ(rec.calls[0].bytes, "abc");
    if (c.transport == "spooler") { EXPECT_EQ(rec.calls[0].document, "BALVO essai"); }
  }
}

TEST(SendPrintJob, TransportFailureKeepsTheSystemTextAsDetail) {
  for (std::string kind : {"network", "windows"}) {
    Recorder rec;
    rec.failure = "Connection refused";
    auto r = send_print_job(Printer{kind, " x "}, "BALVO Z", "abc", rec.transports());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, code::printer);
    EXPECT_EQ(r.error().message,
              "L'imprimante ne répond pas. La vente est bien enregistrée : vérifiez l'imprimante, puis réimprimez.");
    EXPECT_EQ(r.error().detail, "Connection refused");
    EXPECT_EQ(rec.calls.at(0).target, " x ");  // used as stored, not trimmed
  }
}

}  // namespace
}  // namespace caisse
