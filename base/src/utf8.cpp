// UTF-8 decoding and the white-space table.
#include "orbilane/utf8.hpp"

namespace orbilane {

namespace {

// Decodes, encodes, repairs and trims UTF-8 text. decode_utf8 reads one code point and moves the
// index past it without checking continuation bytes, so it expects well-formed text, which
// decode_utf8_replacing makes from arbitrary bytes. trim_white_space walks inwards from both ends,
// using decode_utf8 and previous_code_point to step and is_white_space to decide.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The start of the code point that ends just before `end`.
std::size_t previous_code_point(std::string_view text, std::size_t end) {
  // `end` must be above zero. Continuation bytes have the form 10xxxxxx, so the scan backs over
  // them until it meets a lead byte or index 0.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

char32_t decode_utf8(std::string_view text, std::size_t& index) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) {
    ++index;
    return lead;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // A sequence cut off by the end of the text uses up all that is left, so a caller's loop still
  // moves forward and ends.
  if (index + length > text.size()) {
    index = text.size();
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte, 0x1F for length 2. The bytes C3 A9 give 3,
  // then (3 << 6) | 0x29 = 0xE9.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    code_point = (code_point << 6) | (byte(index + i) & 0x3F);
  index += length;
  return code_point;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Six bits go into each continuation byte and the rest into the lead: U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_utf8_replacing(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    int length = 0;
    // Four lead bytes narrow this range: E0 and F0 to refuse overlong forms, ED to refuse
    // surrogates, F4 to refuse values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // No length was set for a stray continuation byte, C0, C1 or F5 and above; none of them can
    // start a sequence.
    if (length == 0) {
      text += REPLACEMENT;
      ++i;
      continue;
    }
    // The longest well-formed prefix of the sequence becomes one U+FFFD.
    int taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const unsigned char c = byte(i + taken);
      const bool fits = taken == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == length) {
      text.append(bytes.substr(i, length));
    } else {
      text += REPLACEMENT;
    }
    // The byte that did not fit is read again as a new start: E2 82 41 gives one U+FFFD and then
    // the letter A.
    i += taken;
  }
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // A byte of 0x80 or above may belong to white space such as U+00A0, so it does not count as
  // plain and takes the slow path.
  auto plain_edge = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !is_white_space(byte);
  };
  // Most cells have no white space at either end.
  if (text.empty() || (plain_edge(text.front()) && plain_edge(text.back()))) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_utf8(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_code_point(text, end);
    std::size_t probe = start;
    if (!is_white_space(decode_utf8(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace orbilane
