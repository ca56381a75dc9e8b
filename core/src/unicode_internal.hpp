// Code-point level helpers shared by the core's own sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbilane::detail {

// Decodes the code point at `index` of valid UTF-8 and moves past it.
char32_t decode_utf8(std::string_view text, std::size_t& index);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The value of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t code_point);

}  // namespace orbilane::detail
