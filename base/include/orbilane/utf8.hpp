// UTF-8 at the code-point level, and the white space every part of the
// program trims. No Unicode library needed: the tables here are small.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbilane {

// Decodes the code point at `index` and moves past it. Meant for valid
// UTF-8; a sequence cut off by the end of the text gives U+FFFD and ends
// there, so the index never passes the end.
char32_t decode_utf8(std::string_view text, std::size_t& index);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Bytes as UTF-8 text: each maximal ill-formed part becomes one U+FFFD.
std::string decode_utf8_replacing(std::string_view bytes);

// Unicode White_Space, together with the separators U+001C..U+001F.
bool is_white_space(char32_t code_point);

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace orbilane
