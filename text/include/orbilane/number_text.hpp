// Numbers as text: the plain number text of machine-readable output, fixed
// decimals for display labels, the 6-significant-digit general form, and the
// reading of decimal numbers typed by people or written into CSV cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbilane {

// Shortest text that reads back to the same double; fixed notation with at
// least one decimal from 1e-4 up to 1e16, otherwise an exponent with sign and
// at least two digits ("15.0", "0.0001", "1e-05", "1.5e+16", "-0.0", "inf").
std::string plain_number_text(double value);
std::string plain_number_text(std::int64_t value);

// "True" or "False", the truth value of CSV, XML and text outputs.
std::string_view truth_text(bool value);

// Fixed notation with exactly `decimals` digits after the point, correctly
// rounded from the exact double with ties to even ("17.2" for 17.25, 1).
std::string fixed_decimal_text(double value, int decimals);

// The general format with 6 significant digits, trailing zeros removed
// ("22.5", "22", "22.1235", "1e+06", "1e-05").
std::string general_number_text(double value);

// A decimal floating-point literal as people and spreadsheets write it:
// surrounding Unicode white space (and U+001C..U+001F) ignored, an optional
// sign, digits with an optional point and fraction, an optional exponent,
// single underscores between digits, any Unicode decimal digit, and the words
// inf, infinity and nan in any case. Correctly rounded; out-of-range values
// become infinity or zero of their sign. Anything else gives no value.
std::optional<double> parse_decimal_number(std::string_view text);

// A whole decimal number with optional sign, the same white space, digit and
// underscore rules. No value for other text or a number outside 64 bits.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace orbilane
