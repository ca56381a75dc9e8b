// Text helpers shared by every part of the program: UTF-8 checks, Unicode
// white space, case mappings and HTML escaping.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbilane {

// The byte offset of the first byte that is not well-formed UTF-8, if any.
std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// Number of Unicode code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

// Unicode White_Space, together with the separators U+001C..U+001F.
bool is_cell_white_space(char32_t code_point);

// The text without leading and trailing cell white space.
std::string_view trim_cell(std::string_view utf8);

// Full Unicode lower-case mapping (locale independent).
std::string to_lower_case(std::string_view utf8);

// Full Unicode case folding.
std::string case_fold(std::string_view utf8);

// "&", "<", ">", '"' and "'" as character references; nothing else changes.
std::string html_escape(std::string_view text);

// Text for an XML document: every character XML 1.0 cannot hold (the C0
// controls but tab, line feed and carriage return, U+FFFE and U+FFFF)
// becomes U+FFFD, then html_escape. Expects valid UTF-8.
std::string xml_escape(std::string_view utf8);

// Every occurrence of `from` replaced by `to`, left to right, without
// searching the inserted text again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Bytes for an address: ASCII letters, digits and the characters of `kept`
// stay, every other byte becomes "%" and two upper-case hex digits.
std::string percent_encoded(std::string_view bytes, std::string_view kept);

// Line feeds turned into the platform's line separator.
std::string to_platform_line_ends(std::string_view text);

}  // namespace orbilane
