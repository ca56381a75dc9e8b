// The cell value parser against std::from_chars and strtod on ASCII text,
// and against itself under changes that must not alter a number (blanks
// around it, underscores between digits, other decimal digits).
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "orbilane/number_text.hpp"

namespace orbilane::fuzzing {
namespace {

// Compares with the ASCII range directly, so the result does not depend on the locale and bytes
// from 0x80 up are simply not digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The plain literal form: optional sign, digits with an optional point
// (at least one digit), optional exponent with at least one digit.
bool is_plain_literal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" are plain literals while
  // "." and "e5" are not.
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Everything must have been used up: a trailing blank, or words such as "inf", make the text not
  // plain.
  return i == s.size();
}

bool same_double(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // 0.0 == -0.0 is true, so the sign bit is compared as well and a lost minus sign on zero is
  // noticed.
  return a == b && std::signbit(a) == std::signbit(b);
}

std::string show(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return "'" + shown + "'";
}

std::string show(std::optional<double> value) {
  return value ? plain_number_text(*value) : std::string("no value");
}

void same_reading(std::optional<double> a, std::optional<double> b, const std::string& what) {
  // Once both are known to agree on having a value, testing a alone is enough before both are
  // dereferenced.
  check(a.has_value() == b.has_value() && (!a || same_double(*a, *b)), what);
}

void check_decimal(std::string_view text) {
  // The parser runs on every input, even those that are not compared further. The references know
  // only ASCII digits, so texts with other bytes end after this call.
  const std::optional<double> ours = parse_decimal_number(text);

  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (!ascii) return;

  // std::from_chars reads no leading "+".
  std::string_view unsigned_text = text;
  const bool plus = !text.empty() && text[0] == '+';
  if (plus) unsigned_text.remove_prefix(1);
  double theirs = 0.0;
  auto [end, ec] =
      std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), theirs);
  // "+-1" is no number, although from_chars reads what follows the "+".
  const bool whole = end == unsigned_text.data() + unsigned_text.size() &&
                     !(plus && !unsigned_text.empty() && unsigned_text[0] == '-');
  const bool plain = is_plain_literal(text);
  // from_chars also reads words such as "inf" and "nan", which are not plain literals. The parser
  // may refuse those, but if it gives a value it must be the same one. Results out of range are
  // left to strtod below.
  if (whole && ec == std::errc{} && (plain || ours)) {
    check(ours.has_value() && same_double(*ours, theirs), "from_chars reads " + show(text) +
                                                              " as " + plain_number_text(theirs) +
                                                              ", we read " + show(ours));
  }
  if (plain) {
    check(ours.has_value(), "plain literal refused: " + show(text));
    // strtod rounds correctly and saturates to infinity or zero, as we must.
    const std::string copy(text);
    const double reference = std::strtod(copy.c_str(), nullptr);
    check(same_double(*ours, reference), "strtod reads " + show(text) + " as " +
                                             plain_number_text(reference) + ", we read " +
                                             show(ours));

    // The same number in other spellings.
    same_reading(parse_decimal_number(" \t" + copy + "\xE3\x80\x80"), ours,
                 "white space changes " + show(text));
    std::string full_width;
    std::string underscored;
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const char c = copy[i];
      if (is_digit(c)) {
        // The full-width digits U+FF10 to U+FF19 are the bytes EF BC 90 to EF BC 99 in UTF-8, so
        // "7" becomes EF BC 97. Signs, point and exponent letter stay ASCII.
        full_width += "\xEF\xBC";
        full_width += static_cast<char>(0x90 + (c - '0'));
      } else {
        full_width += c;
      }
      underscored += c;
      // An underscore goes only between two digits, never beside a sign, point or exponent letter:
      // "12.34" becomes "1_2.3_4".
      if (is_digit(c) && i + 1 < copy.size() && is_digit(copy[i + 1])) underscored += '_';
    }
    same_reading(parse_decimal_number(full_width), ours, "full-width digits change " + show(text));
    same_reading(parse_decimal_number(underscored), ours, "underscores change " + show(text));
  }
}

// Whole numbers: plain forms read as from_chars reads them.
void check_whole(std::string_view text) {
  const std::optional<std::int64_t> ours = parse_whole_number(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // False for an empty text or a lone sign, so digits[0] below exists. Texts that are not plain
  // are parsed but not compared.
  bool plain = i < text.size();
  for (std::size_t j = i; j < text.size(); ++j) plain = plain && is_digit(text[j]);
  if (!plain) return;
  std::string_view digits = text;
  if (digits[0] == '+') digits.remove_prefix(1);
  std::int64_t theirs = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), theirs);
  if (ec == std::errc{} && end == digits.data() + digits.size()) {
    check(ours && *ours == theirs, "whole number " + show(text));
  } else {
    // With only digits after the sign, from_chars can fail here only on range.
    // "9223372036854775808" is one above the largest 64-bit value and must be refused, while the
    // same digits with a minus sign still fit.
    check(!ours, "whole number out of range accepted: " + show(text));
  }
}

}  // namespace
}  // namespace orbilane::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orbilane::fuzzing::check_decimal(text);
  orbilane::fuzzing::check_whole(text);
  return 0;
}
