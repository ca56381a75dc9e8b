// Unicode-aware text helpers. ICU supplies the property tables and case
// mappings; plain ASCII takes a short path around it.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "orbilane/byte_scan.hpp"
#include "orbilane/text.hpp"
#include "unicode_internal.hpp"

namespace orbilane {

namespace detail {

int decimal_digit_value(char32_t code_point) {
  auto c = static_cast<UChar32>(code_point);
  return u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1;
}

}  // namespace detail

namespace {

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string from_unicode_string(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Appends the entity of a character that markup gives a meaning (false for
// any other, which is left to the caller). The apostrophe is numeric: HTML 4
// knows no &apos;.
bool append_markup_entity(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&#x27;";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII eight bytes at a time: most input is.
    if (i + 8 <= size) {
      std::uint64_t block;
      std::memcpy(&block, data + i, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + length > size) return i;
    if (data[i + 1] < low || data[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::nullopt;
}

std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The one white-space table of the program; the CSV cells use it too.
bool is_cell_white_space(char32_t c) { return is_white_space(c); }

std::string_view trim_cell(std::string_view text) { return trim_white_space(text); }

std::string to_lower_case(std::string_view utf8) {
  if (all_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return from_unicode_string(text.toLower(icu::Locale::getRoot()));
}

std::string case_fold(std::string_view utf8) {
  if (all_ascii(utf8)) return to_lower_case(utf8);
  auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return from_unicode_string(text.foldCase(U_FOLD_CASE_DEFAULT));
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!append_markup_entity(out, c)) out.push_back(c);
  }
  return out;
}

std::string xml_escape(std::string_view utf8) {
  // One pass doing what html_escape() of the text with U+FFFD in place of
  // what XML cannot hold would do; runs of plain bytes are copied whole.
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t run = detail::find_xml_special(utf8, i);
    out.append(utf8, i, run - i);
    if (run == utf8.size()) break;
    i = run;
    if (append_markup_entity(out, utf8[i])) {
      ++i;
      continue;
    }
    switch (utf8[i]) {
      case '\xEF':
        if (utf8.substr(i, 3) == "\xEF\xBF\xBE" || utf8.substr(i, 3) == "\xEF\xBF\xBF") {
          out += REPLACEMENT;  // U+FFFE, U+FFFF
          i += 2;
        } else {
          out.push_back(utf8[i]);
        }
        break;
      default:
        out += REPLACEMENT;  // a control character
    }
    ++i;
  }
  return out;
}

std::string percent_encoded(std::string_view bytes, std::string_view kept) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (plain || (c < 0x80 && kept.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (true) {
    std::size_t found = text.find(from, position);
    if (found == std::string_view::npos) break;
    out.append(text, position, found - position);
    out.append(to);
    position = found + from.size();
  }
  out.append(text, position);
  return out;
}

std::string to_platform_line_ends(std::string_view text) {
#ifdef _WIN32
  return replace_all(text, "\n", "\r\n");
#else
  return std::string(text);
#endif
}

}  // namespace orbilane
