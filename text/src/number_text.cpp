// Numbers as text, both ways, locale independent and correctly rounded.
#include "orbilane/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "orbilane/text.hpp"
#include "unicode_internal.hpp"

namespace orbilane {

namespace {

// Digits and decimal exponent of the shortest round-trip form of a finite,
// non-negative double: value = 0.d1d2d3... * 10^(exponent + 1).
struct ShortestDigits {
  std::array<char, 20> digits{};  // at most 17 significant digits
  std::size_t count = 0;
  int exponent = 0;

  std::string_view view(std::size_t from = 0) const { return {digits.data() + from, count - from}; }
};

ShortestDigits shortest_digits(double magnitude) {
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                 std::chars_format::scientific);
  (void)ec;  // 32 characters always suffice for a double in this form
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = text.find('e');
  ShortestDigits result;
  for (char c : text.substr(0, e)) {
    if (c != '.') result.digits[result.count++] = c;
  }
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  result.exponent);
  return result;
}

}  // namespace

std::string plain_number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Built in place: the longest text, "-0.000" and 17 digits or 17 digits,
  // 15 zeros and ".0", fits well within 48 characters.
  std::array<char, 48> buffer{};
  std::size_t size = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) buffer[size++] = c;
  };
  auto put_zeros = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) buffer[size++] = '0';
  };
  if (std::signbit(value)) put("-");
  const ShortestDigits shortest = shortest_digits(std::fabs(value));
  const int exponent = shortest.exponent;
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (shortest.count <= whole) {
        put(shortest.view());
        put_zeros(whole - shortest.count);
        put(".0");
      } else {
        put(shortest.view().substr(0, whole));
        put(".");
        put(shortest.view(whole));
      }
    } else {
      put("0.");
      put_zeros(static_cast<std::size_t>(-exponent - 1));
      put(shortest.view());
    }
    return std::string(buffer.data(), size);
  }
  put(shortest.view().substr(0, 1));
  if (shortest.count > 1) {
    put(".");
    put(shortest.view(1));
  }
  put(exponent < 0 ? "e-" : "e+");
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) put("0");
  std::array<char, 8> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
  (void)ec;
  put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  return std::string(buffer.data(), size);
}

std::string plain_number_text(std::int64_t value) { return std::to_string(value); }

std::string_view truth_text(bool value) { return value ? "True" : "False"; }

std::string fixed_decimal_text(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits.
  std::string buffer(330 + static_cast<std::size_t>(decimals), '\0');
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, decimals);
  (void)ec;
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
}

std::string general_number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::general, 6);
  (void)ec;
  return std::string(buffer.data(), end);
}

namespace {

// The number text reduced to ASCII: white space trimmed, every Unicode decimal
// digit replaced by its ASCII digit. No value when anything else is non-ASCII.
std::optional<std::string> ascii_number_text(std::string_view text) {
  // Arguments typed by people may hold any bytes; only UTF-8 text can be a number.
  if (find_invalid_utf8(text)) return std::nullopt;
  std::string_view trimmed = trim_cell(text);
  std::string ascii;
  ascii.reserve(trimmed.size());
  std::size_t index = 0;
  while (index < trimmed.size()) {
    auto byte = static_cast<unsigned char>(trimmed[index]);
    if (byte < 0x80) {
      ascii.push_back(static_cast<char>(byte));
      ++index;
      continue;
    }
    char32_t code_point = detail::decode_utf8(trimmed, index);
    int digit = detail::decimal_digit_value(code_point);
    if (digit < 0) return std::nullopt;
    ascii.push_back(static_cast<char>('0' + digit));
  }
  return ascii;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Copies a run of digits in which single underscores may stand between two
// digits; returns the number of digits copied, or -1 for a misplaced underscore.
int take_digits(std::string_view text, std::size_t& index, std::string& out) {
  int count = 0;
  while (index < text.size()) {
    char c = text[index];
    if (is_digit(c)) {
      out.push_back(c);
      ++count;
      ++index;
    } else if (c == '_') {
      if (count == 0 || index + 1 >= text.size() || !is_digit(text[index + 1])) return -1;
      ++index;
    } else {
      break;
    }
  }
  return count;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// A value that std::from_chars could not represent: beyond the double range it
// is infinite, below it zero. The decimal exponent of the leading digit decides.
double out_of_range_value(std::string_view mantissa, std::size_t point, long long exponent) {
  auto first = mantissa.find_first_not_of('0');
  long long leading = static_cast<long long>(point) - static_cast<long long>(first) - 1;
  return leading + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Most cells are plain ASCII literals such as "0.2595" or "-1.5e3". Those are
// checked in place and handed straight to std::from_chars; anything else
// (white space, underscores, other digits, words, range errors) takes the
// general path.
// Returns false when the general path must decide.
bool quick_parse(std::string_view s, double& value) {
  const char* p = s.data();
  const char* const end = p + s.size();
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '+' || negative) ++p;
  const char* const digits_start = p;
  // The digits as one integer, and how many of them stand after the point.
  std::uint64_t mantissa = 0;
  const auto take_digits = [&] {
    const char* const first = p;
    while (p < end) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (digit > 9) break;
      mantissa = mantissa * 10 + digit;  // wraps past 19 digits, which are not used then
      ++p;
    }
    return static_cast<std::size_t>(p - first);
  };
  std::size_t digits = take_digits();
  int scale = 0;
  if (p < end && *p == '.') {
    ++p;
    const std::size_t fraction = take_digits();
    digits += fraction;
    scale = -static_cast<int>(fraction);
  }
  if (digits == 0) return false;
  bool exact = digits <= 19;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    std::size_t exponent_digits = 0;
    int exponent = 0;
    while (p < end && is_digit(*p)) {
      if (++exponent_digits <= 4) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    if (exponent_digits == 0) return false;
    exact = exact && exponent_digits <= 4;
    scale += exponent_negative ? -exponent : exponent;
  }
  if (p != end) return false;
  // from_chars wants no '+' and reads "12." and ".5" only in some versions:
  // leave those to the general path.
  if (*digits_start == '.' || p[-1] == '.') return false;
  // Both the integer and the power of ten exact in a double: one division or
  // multiplication rounds once, to the same double that from_chars gives.
  static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53;
  if (exact && mantissa <= EXACT_LIMIT && scale >= -22 && scale <= 22) {
    const auto whole = static_cast<double>(mantissa);
    value = scale < 0 ? whole / POWERS[-scale] : whole * POWERS[scale];
    if (negative) value = -value;
    return true;
  }
  auto [last, ec] = std::from_chars(digits_start, end, value);
  if (ec != std::errc{} || last != end) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
  double quick = 0.0;
  if (quick_parse(text, quick)) return quick;
  auto ascii = ascii_number_text(text);
  if (!ascii) return std::nullopt;
  std::string_view s = *ascii;
  bool negative = false;
  std::size_t index = 0;
  if (index < s.size() && (s[index] == '+' || s[index] == '-')) {
    negative = s[index] == '-';
    ++index;
  }
  std::string_view rest = s.substr(index);
  double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(rest, "nan")) return sign * std::numeric_limits<double>::quiet_NaN();

  // Mantissa digits without the point, and where the point stood.
  std::string mantissa;
  int whole = take_digits(s, index, mantissa);
  if (whole < 0) return std::nullopt;
  std::size_t point = mantissa.size();
  int fraction = 0;
  if (index < s.size() && s[index] == '.') {
    ++index;
    if (index < s.size() && s[index] == '_') return std::nullopt;
    fraction = take_digits(s, index, mantissa);
    if (fraction < 0) return std::nullopt;
  }
  if (whole + fraction == 0) return std::nullopt;
  std::string exponent_digits;
  bool exponent_negative = false;
  if (index < s.size() && (s[index] == 'e' || s[index] == 'E')) {
    ++index;
    if (index < s.size() && (s[index] == '+' || s[index] == '-')) {
      exponent_negative = s[index] == '-';
      ++index;
    }
    if (index < s.size() && s[index] == '_') return std::nullopt;
    if (take_digits(s, index, exponent_digits) <= 0) return std::nullopt;
  }
  if (index != s.size()) return std::nullopt;

  std::string literal = mantissa.substr(0, point);
  if (literal.empty()) literal = "0";
  literal += '.';
  literal += mantissa.substr(point);
  literal += '0';
  if (!exponent_digits.empty()) {
    literal += exponent_negative ? "e-" : "e";
    literal += exponent_digits;
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (mantissa.find_first_not_of('0') == std::string::npos) {
      value = 0.0;
    } else {
      // Clamp the exponent: anything past a few thousand is out of range anyway.
      long long exponent = 0;
      for (char c : exponent_digits) {
        exponent = std::min<long long>(exponent * 10 + (c - '0'), 100000);
      }
      value = out_of_range_value(mantissa, point, exponent_negative ? -exponent : exponent);
    }
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  auto ascii = ascii_number_text(text);
  if (!ascii) return std::nullopt;
  std::string_view s = *ascii;
  std::size_t index = 0;
  std::string digits;
  if (index < s.size() && (s[index] == '+' || s[index] == '-')) {
    if (s[index] == '-') digits.push_back('-');
    ++index;
  }
  if (take_digits(s, index, digits) <= 0 || index != s.size()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace orbilane
