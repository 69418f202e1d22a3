// The ESC/POS byte stream of one ticket: a builder that appends cleaned,
// word-wrapped text lines and printer commands, encoded with our own fixed
// code page 858 table, plus the text helpers the ticket layouts use.
//
// Widths are counted in characters (Unicode scalar values), never in bytes;
// every character is encoded to exactly one byte. Text that reaches the
// printer through the builder never carries a control character, so no text
// can smuggle in a printer command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/values.h"

namespace caisse {

inline constexpr std::uint64_t TICKET_WIDTH_MIN = 24;
inline constexpr std::uint64_t TICKET_WIDTH_MAX = 64;
inline constexpr std::uint64_t COLUMN_LEFT_MIN = 8;

// The 46 characters above U+007F that tickets print, with their byte in code
// page 858. Every other such character prints as "?", whatever table the
// printer is told to use.
inline constexpr std::array<std::pair<char32_t, std::uint8_t>, 46> CP858_MAP{{
    {U'Ç', 0x80}, {U'ü', 0x81}, {U'é', 0x82}, {U'â', 0x83}, {U'ä', 0x84}, {U'à', 0x85},
    {U'ç', 0x87}, {U'ê', 0x88}, {U'ë', 0x89}, {U'è', 0x8A}, {U'ï', 0x8B}, {U'î', 0x8C},
    {U'ì', 0x8D}, {U'Ä', 0x8E}, {U'É', 0x90}, {U'æ', 0x91}, {U'Æ', 0x92}, {U'ô', 0x93},
    {U'ö', 0x94}, {U'ò', 0x95}, {U'û', 0x96}, {U'ù', 0x97}, {U'ÿ', 0x98}, {U'Ö', 0x99},
    {U'Ü', 0x9A}, {U'á', 0xA0}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ú', 0xA3}, {U'ñ', 0xA4},
    {U'Ñ', 0xA5}, {U'Á', 0xB5}, {U'Â', 0xB6}, {U'À', 0xB7}, {U'Ê', 0xD2}, {U'Ë', 0xD3},
    {U'È', 0xD4}, {U'€', 0xD5}, {U'Î', 0xD7}, {U'Ï', 0xD8}, {U'Ô', 0xE2}, {U'Û', 0xEA},
    {U'Ù', 0xEB}, {U'°', 0xF8}, {U'«', 0xAE}, {U'»', 0xAF},
}};

// The byte printed for one character: itself below U+0080, its table byte,
// else 0x3F.
std::uint8_t encode_cp858(char32_t c);

// Typographic dashes, quotes, ellipsis and the oe ligatures to plain forms,
// every kind of white space to one space, other control characters removed.
std::string clean_ticket_text(std::string_view text);

// Word wrap by character count; at least one line, possibly empty. A width of
// 0 is taken as 1 so that the wrap always ends.
std::vector<std::string> wrap_words(std::string_view text, std::uint64_t width);

// An RFC 3339 date-time as "%d/%m/%Y %H:%M" in its own offset; "" otherwise.
std::string format_ticket_date(std::string_view text);

inline std::string format_amount(Money m) { return format_amount(m.v); }

class TicketBuilder {
 public:
  // ESC @, ESC t codepage; the width clamped to 24..64 before any narrowing.
  static TicketBuilder start_ticket(std::uint64_t width, std::uint8_t codepage);

  std::uint64_t width() const { return width_; }
  const std::string& bytes() const { return bytes_; }

  // Encodes the text as it is (no clean-up) and ends the line with LF.
  void write_text_line(std::string_view text);
  void write_wrapped(std::string_view text);
  void write_centred(std::string_view text);
  // Centred, double width and height, wrapped at half the width.
  void write_title(std::string_view text);
  // The left text wrapped, the right text right-aligned on its last line.
  void write_columns(std::string_view left, std::string_view right);
  void write_rule();
  void set_bold(bool on);
  void write_drawer_pulse();
  // The shop's header: name as title, address and phone centred when not
  // blank, then a rule.
  void write_ticket_header(std::string_view name, std::string_view address, std::string_view phone);
  // Three line feeds and the cut; gives the finished stream.
  std::string finish_ticket() &&;

 private:
  TicketBuilder(std::uint64_t width, std::string bytes) : width_(width), bytes_(std::move(bytes)) {}
  void write_lines(std::string_view text, std::uint64_t wrap_width);

  std::uint64_t width_;
  std::string bytes_;
};

}  // namespace caisse
