// Code-point level helpers shared by the text helpers' own sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orbilane/utf8.hpp"

namespace orbilane::detail {

// The decoder and encoder live below, in base, in one place.
using ::orbilane::append_utf8;
using ::orbilane::decode_utf8;

// The value of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t code_point);

}  // namespace orbilane::detail
