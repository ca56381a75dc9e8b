// Code-point level helpers shared by the core's own sources.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orbilane/utf8.hpp"

namespace orbilane::detail {

// The decoder and encoder live below the core, in one place.
using ::orbilane::append_utf8;
using ::orbilane::decode_utf8;

// The value of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t code_point);

}  // namespace orbilane::detail
