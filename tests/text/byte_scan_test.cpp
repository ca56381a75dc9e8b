// The block test of each scanner marks exactly the bytes its one-byte test
// does: every byte value, at every place of a block and of the tail after
// the last whole block.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orbilane/byte_scan.hpp"

namespace orbilane::detail {
namespace {

struct Scanner {
  const char* name;
  std::function<std::size_t(std::string_view, std::size_t)> find;
  std::function<bool(unsigned char)> special;  // written out here, not taken from the scanner
};

const std::vector<Scanner>& scanners() {
  static const std::vector<Scanner> all = {
      {"csv separator", find_csv_separator,
       [](unsigned char c) { return c == ',' || c == '\n' || c == '\r'; }},
      {"quote or line end", find_quote_or_line_end,
       [](unsigned char c) { return c == '"' || c == '\n' || c == '\r'; }},
      {"json minimal",
       [](std::string_view t, std::size_t f) { return find_json_special(t, f, false); },
       [](unsigned char c) { return c <= 0x1F || c == '"' || c == '\\'; }},
      {"json ascii",
       [](std::string_view t, std::size_t f) { return find_json_special(t, f, true); },
       [](unsigned char c) { return c <= 0x1F || c == '"' || c == '\\' || c >= 0x7F; }},
      {"page data", find_page_data_special, [](unsigned char c) { return c == '<' || c == '{'; }},
      {"xml", find_xml_special,
       [](unsigned char c) {
         return (c <= 0x1F && c != 0x09 && c != 0x0A && c != 0x0D) || c == '&' || c == '<' ||
                c == '>' || c == '"' || c == '\'' || c == 0xEF;
       }},
  };
  return all;
}

TEST(ByteScan, FindsEveryByteOfItsClassAndNoOther) {
  for (const Scanner& scanner : scanners()) {
    SCOPED_TRACE(scanner.name);
    // Every length up to two blocks of sixteen and a rest of fifteen: whole
    // blocks, and rests of eight or more, four to seven and under four.
    for (std::size_t length = 1; length <= 47; ++length) {
      for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < length; ++place) {
          std::string text(length, 'a');
          text[place] = static_cast<char>(value);
          const bool special = scanner.special(static_cast<unsigned char>(value));
          ASSERT_EQ(scanner.find(text, 0), special ? place : length)
              << "byte " << value << " at " << place << " of " << length;
          // Started past it, the scan does not see it.
          ASSERT_EQ(scanner.find(text, place + 1), length)
              << "byte " << value << " at " << place << " of " << length;
        }
      }
    }
  }
}

TEST(ByteScan, StopsAtTheFirstOfSeveralAndFromAnyStart) {
  for (const Scanner& scanner : scanners()) {
    SCOPED_TRACE(scanner.name);
    unsigned char special = 0;
    while (!scanner.special(special)) ++special;
    std::string text(50, 'z');
    for (std::size_t place : {3u, 17u, 18u, 40u, 49u}) text[place] = static_cast<char>(special);
    std::vector<std::size_t> found;
    for (std::size_t from = 0; from < text.size(); from = scanner.find(text, from) + 1) {
      found.push_back(scanner.find(text, from));
      if (found.back() == text.size()) break;
    }
    EXPECT_EQ(found, (std::vector<std::size_t>{3, 17, 18, 40, 49}));
    EXPECT_EQ(scanner.find("", 0), 0u);
    EXPECT_EQ(scanner.find(text, text.size()), text.size());
  }
}

}  // namespace
}  // namespace orbilane::detail
