// Finding the next byte of a small class (a separator, a character to
// escape) sixteen bytes at a time. Every scanner is a pair: a test of one
// byte, which is the definition, and the same test of a block of sixteen
// bytes where SSE2 is there (always on x86-64), which only makes it quicker.
// The tests in byte_scan_test.cpp hold the two to the same answer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbilane::detail {

#if defined(__SSE2__)
using ByteBlock = __m128i;

inline ByteBlock bytes_equal(ByteBlock block, char c) {
  return _mm_cmpeq_epi8(block, _mm_set1_epi8(c));
}

// The bytes below `limit` (1..255), as unsigned numbers.
inline ByteBlock bytes_below(ByteBlock block, unsigned char limit) {
  const ByteBlock top = _mm_set1_epi8(static_cast<char>(limit - 1));
  return _mm_cmpeq_epi8(_mm_max_epu8(block, top), top);
}

// The bytes from 0x80 up: their own top bits.
inline ByteBlock bytes_non_ascii(ByteBlock block) { return block; }

inline ByteBlock either(ByteBlock a, ByteBlock b) { return _mm_or_si128(a, b); }

// The bytes marked in `a` and not in `b`.
inline ByteBlock without(ByteBlock a, ByteBlock b) { return _mm_andnot_si128(b, a); }
#endif

// The index of the first byte at or after `from` for which `byte_test`
// holds, or text.size(). `block_test` marks the same bytes of a block (the
// top bit of each byte of its result).
template <class BlockTest, class ByteTest>
std::size_t find_byte(std::string_view text, std::size_t from, BlockTest block_test,
                      ByteTest byte_test) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  constexpr std::size_t WIDTH = sizeof(ByteBlock);
  const auto first_mark = [](int marks) {
    return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
  };
  while (from + WIDTH <= size) {
    const ByteBlock block = _mm_loadu_si128(reinterpret_cast<const ByteBlock*>(text.data() + from));
    const int marks = _mm_movemask_epi8(block_test(block));
    if (marks != 0) return from + first_mark(marks);
    from += WIDTH;
  }
  // The short rest (most names and cells are short): its first and last
  // eight, or four, bytes, which overlap and between them cover it. Only
  // the loaded bytes count, not the zero bytes that fill the block.
  const auto marks_of_eight = [&](std::size_t at) {
    const ByteBlock block = _mm_loadl_epi64(reinterpret_cast<const ByteBlock*>(text.data() + at));
    return _mm_movemask_epi8(block_test(block)) & 0xFF;
  };
  const auto marks_of_four = [&](std::size_t at) {
    int word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return _mm_movemask_epi8(block_test(_mm_cvtsi32_si128(word))) & 0xF;
  };
  if (size - from >= 8) {
    if (const int marks = marks_of_eight(from)) return from + first_mark(marks);
    if (const int marks = marks_of_eight(size - 8)) return size - 8 + first_mark(marks);
    return size;
  }
  if (size - from >= 4) {
    if (const int marks = marks_of_four(from)) return from + first_mark(marks);
    if (const int marks = marks_of_four(size - 4)) return size - 4 + first_mark(marks);
    return size;
  }
#else
  (void)block_test;
#endif
  while (from < size && !byte_test(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// The index of the first byte at or after `from` that is one of `Bytes`,
// or text.size().
template <char... Bytes>
std::size_t find_one_of(std::string_view text, std::size_t from) {
  static_assert(sizeof...(Bytes) > 0);
  return find_byte(
      text, from,
      [](auto block) {
        // Seeded with the first byte's marks; or-ing them in again is free.
        constexpr char first[] = {Bytes...};
        auto marks = bytes_equal(block, first[0]);
        ((marks = either(marks, bytes_equal(block, Bytes))), ...);
        return marks;
      },
      [](unsigned char c) { return ((c == static_cast<unsigned char>(Bytes)) || ...); });
}

// The end of an unquoted CSV field: a comma or a line end.
inline std::size_t find_csv_separator(std::string_view text, std::size_t from) {
  return find_one_of<',', '\n', '\r'>(text, from);
}

// The next quotation mark or line end: past the last kept field of a
// record, a stretch without quotation marks is only separators and bytes.
inline std::size_t find_quote_or_line_end(std::string_view text, std::size_t from) {
  return find_one_of<'"', '\n', '\r'>(text, from);
}

// The next byte that a JSON string must escape: '"', '\\' and the controls,
// and with `ascii` every byte outside space..tilde as well.
inline std::size_t find_json_special(std::string_view text, std::size_t from, bool ascii) {
  const auto byte_test = [ascii](unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || (ascii && c >= 0x7F);
  };
  if (ascii) {
    return find_byte(
        text, from,
        [](auto block) {
          return either(either(bytes_below(block, 0x20), bytes_non_ascii(block)),
                        either(either(bytes_equal(block, '"'), bytes_equal(block, '\\')),
                               bytes_equal(block, '\x7F')));
        },
        byte_test);
  }
  return find_byte(
      text, from,
      [](auto block) {
        return either(bytes_below(block, 0x20),
                      either(bytes_equal(block, '"'), bytes_equal(block, '\\')));
      },
      byte_test);
}

// The next '<' or '{', which data inside a page's script may have to break up.
inline std::size_t find_page_data_special(std::string_view text, std::size_t from) {
  return find_one_of<'<', '{'>(text, from);
}

// The next byte that XML text must replace: markup characters, the controls
// XML cannot hold (all below 0x20 but tab and the line ends), and 0xEF, which
// may begin U+FFFE or U+FFFF.
inline std::size_t find_xml_special(std::string_view text, std::size_t from) {
  return find_byte(
      text, from,
      [](auto block) {
        const auto control =
            without(bytes_below(block, 0x20),
                    either(bytes_equal(block, '\t'),
                           either(bytes_equal(block, '\n'), bytes_equal(block, '\r'))));
        return either(either(control, bytes_equal(block, '\xEF')),
                      either(either(bytes_equal(block, '&'), bytes_equal(block, '<')),
                             either(bytes_equal(block, '>'),
                                    either(bytes_equal(block, '"'), bytes_equal(block, '\'')))));
      },
      [](unsigned char c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '&' || c == '<' ||
               c == '>' || c == '"' || c == '\'' || c == 0xEF;
      });
}

}  // namespace orbilane::detail
