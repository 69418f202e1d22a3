/*
 * Turns UTF-8 text into the byte stream of one ticket. Text is decoded to scalars, cleaned,
 * wrapped by character count and only then encoded to one byte per character, so columns stay
 * aligned with accents. The builder collects text and commands in one string, starting with the
 * printer reset and ending with the cut, after which the builder is spent. Alignment and size are
 * set and reset within each call, while bold lasts until it is switched off.
 */
#include "print/escpos.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "lib/utf8.h"

namespace caisse {

namespace {

// The Unicode white space set. U+200B is not in it, so a zero-width space is kept and prints as
// "?".
bool is_ticket_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The result can be longer than the input, since an ellipsis becomes three characters, so this
// must run before any width is measured. An ESC character is dropped but what follows it stays as
// plain text.
std::u32string clean_u32(std::u32string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (char32_t c : in) {
    switch (c) {
      case 0x2013: case 0x2014: out += U'-'; continue;
      case 0x2018: case 0x2019: out += U'\''; continue;
      case 0x201C: case 0x201D: out += U'"'; continue;
      case 0x2026: out += U"..."; continue;
      case 0x0152: out += U"OE"; continue;
      case 0x0153: out += U"oe"; continue;
      default: break;
    }
    // White space first: U+0085 is also a control character, and must
    // still separate words.
    if (is_ticket_space(c)) out += U' ';
    else if (!is_control(c)) out += c;
  }
  return out;
}

// Greedy wrap that breaks at U+0020 only; runs of spaces give empty words and so collapse. At
// width 8, "TOTAL CAISSE" needs 5 + 1 + 6 = 12 columns and becomes two lines. At width 4,
// "ABCDEFGHIJ" becomes "ABCD", "EFGH", "IJ". The result always has at least one line, which
// write_columns relies on.
std::vector<std::u32string> wrap_u32(std::u32string_view text, std::uint64_t width) {
  if (width == 0) width = 1;  // a zero width would never consume a word
  std::vector<std::u32string> lines(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(U' ', pos);
    if (end == std::u32string_view::npos) end = text.size();
    std::u32string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    while (!word.empty()) {
      std::uint64_t n = lines.back().size();
      std::uint64_t w = word.size();
      if (n + (n > 0 ? 1 : 0) + w <= width) {
        if (n > 0) lines.back() += U' ';
        lines.back() += word;
        break;
      }
      // The word is retried on an empty line first, so only a word longer than a whole line is
      // ever cut.
      if (n > 0) {
        lines.emplace_back();
        continue;
      }
      lines.back() += word.substr(0, width);
      // The word is longer than the width here, so something remains to fill this new line.
      lines.emplace_back();
      word.remove_prefix(width);
    }
  }
  return lines;
}

// Fixed-width decimal field of the text at [pos, pos+n); -1 when not digits.
int digits_at(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t k = pos; k < pos + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// Holds for 0 to 99 only; format_ticket_date checks its ranges before calling it.
std::string two(int v) {
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Each byte that is not well-formed UTF-8 reads as one U+FFFD, so it takes
// one column and prints as one "?".
std::u32string to_scalars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::decode(s, i);
    out += d.value;
    // After a malformed byte, decoding resumes at the very next one, so the loop always advances.
    i += d.valid ? d.length : 1;
  }
  return out;
}

std::string from_scalars(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) utf8::append(out, c);
  return out;
}

}  // namespace

// Control characters below U+0080 pass through unchanged, so they have to be removed before
// encoding.
std::uint8_t encode_cp858(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (const auto& [ch, byte] : CP858_MAP)
    if (ch == c) return byte;
  return 0x3F;
}

std::string clean_ticket_text(std::string_view text) { return from_scalars(clean_u32(to_scalars(text))); }

std::vector<std::string> wrap_words(std::string_view text, std::uint64_t width) {
  std::vector<std::string> out;
  for (const auto& line : wrap_u32(to_scalars(text), width)) out.push_back(from_scalars(line));
  return out;
}

// Reads fields at fixed positions, then checks the optional fraction and the offset.
// "2024-03-05T14:07:09.5+01:00" gives "05/03/2024 14:07": the offset is validated but never
// applied, and the seconds are dropped.
std::string format_ticket_date(std::string_view s) {
  // full-date "T" partial-time [frac] offset, T and Z in either case.
  int year = digits_at(s, 0, 4), month = digits_at(s, 5, 2), day = digits_at(s, 8, 2);
  int hour = digits_at(s, 11, 2), minute = digits_at(s, 14, 2), second = digits_at(s, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return {};
  // The seconds field was read, so the text has at least 19 bytes and these indexes are in range.
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') return {};
  std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days such as 30 February; second 60 is accepted as a leap second.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return {};
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return {};
  }
  if (i >= s.size()) return {};
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return {};
  } else if (s[i] == '+' || s[i] == '-') {
    int oh = digits_at(s, i + 1, 2), om = digits_at(s, i + 4, 2);
    // A valid om proves that the text reaches i + 5, so s[i + 3] may be read after it.
    if (oh < 0 || om < 0 || s[i + 3] != ':' || i + 6 != s.size() || oh > 23 || om > 59) return {};
  } else {
    return {};
  }
  return two(day) + "/" + two(month) + "/" + std::string(s.substr(0, 4)) + " " + two(hour) + ":" + two(minute);
}

TicketBuilder TicketBuilder::start_ticket(std::uint64_t width, std::uint8_t codepage) {
  width = std::clamp(width, TICKET_WIDTH_MIN, TICKET_WIDTH_MAX);
  // The reset clears modes left by an earlier job. The code page only selects the printer's table;
  // the bytes still come from CP858_MAP.
  return TicketBuilder(width, std::string{'\x1B', '@', '\x1B', 't', static_cast<char>(codepage)});
}

void TicketBuilder::write_text_line(std::string_view text) {
  for (char32_t c : to_scalars(text)) bytes_ += static_cast<char>(encode_cp858(c));
  bytes_ += '\n';
}

void TicketBuilder::write_lines(std::string_view text, std::uint64_t wrap_width) {
  assert(wrap_width > 0);
  for (const auto& line : wrap_u32(clean_u32(to_scalars(text)), wrap_width)) write_text_line(from_scalars(line));
}

void TicketBuilder::write_wrapped(std::string_view text) { write_lines(text, width_); }

void TicketBuilder::write_centred(std::string_view text) {
  bytes_ += "\x1B\x61\x01";
  write_wrapped(text);
  // The command ends in a zero byte, so the length is given explicitly. Appended as a C string it
  // would lose that byte, and the printer would take the next one as the parameter.
  bytes_ += std::string_view("\x1B\x61\x00", 3);
}

void TicketBuilder::write_title(std::string_view text) {
  bytes_ += "\x1B\x61\x01\x1D\x21\x11";
  // Double-width characters take two columns each, so 48 columns hold 24. The clamped width keeps
  // this at 12 or more.
  write_lines(text, width_ / 2);
  bytes_ += std::string_view("\x1D\x21\x00\x1B\x61\x00", 6);
}

// The left text wraps to what the right text and one space leave free. At width 24 with "2 000" on
// the right, the wrap is 24 - 5 - 1 = 18, and a last left line of 12 characters gets a gap of 24 -
// 12 - 5 = 7. If the right text is too wide, the left still gets COLUMN_LEFT_MIN columns and the
// gap stays at 1, so the line may run past the width.
void TicketBuilder::write_columns(std::string_view left, std::string_view right) {
  std::u32string r = clean_u32(to_scalars(right));
  // Signed arithmetic: an unsigned difference would wrap and turn a wide
  // right text into an enormous wrap width.
  auto w = static_cast<std::int64_t>(width_);
  auto rn = static_cast<std::int64_t>(r.size());
  std::int64_t wrap = rn + 1 > w ? 0 : w - rn - 1;
  wrap = std::max<std::int64_t>(wrap, static_cast<std::int64_t>(COLUMN_LEFT_MIN));
  auto lines = wrap_u32(clean_u32(to_scalars(left)), static_cast<std::uint64_t>(wrap));
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) write_text_line(from_scalars(lines[k]));
  std::u32string last = std::move(lines.back());
  std::int64_t gap = std::max<std::int64_t>(w - static_cast<std::int64_t>(last.size()) - rn, 1);
  last.append(static_cast<std::size_t>(gap), U' ');
  last += r;
  write_text_line(from_scalars(last));
}

void TicketBuilder::write_rule() { write_text_line(std::string(width_, '-')); }

void TicketBuilder::set_bold(bool on) {
  bytes_ += on ? std::string_view("\x1B\x45\x01", 3) : std::string_view("\x1B\x45\x00", 3);
}

void TicketBuilder::write_drawer_pulse() { bytes_ += std::string_view("\x1B\x70\x00\x19\xFA", 5); }

void TicketBuilder::write_ticket_header(std::string_view name, std::string_view address, std::string_view phone) {
  auto blank = [](std::string_view s) {
    auto u = to_scalars(s);
    // all_of is true for an empty range, so an empty field counts as blank too.
    return std::all_of(u.begin(), u.end(), is_ticket_space);
  };
  write_title(name);
  if (!blank(address)) write_centred(address);
  if (!blank(phone)) write_centred(phone);
  write_rule();
}

// Callable only on an rvalue, because it moves the bytes out of the builder.
std::string TicketBuilder::finish_ticket() && {
  bytes_ += std::string_view("\n\n\n\x1D\x56\x42\x00", 7);
  return std::move(bytes_);
}

}  // namespace caisse
