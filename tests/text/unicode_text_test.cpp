#include <gtest/gtest.h>

#include "orbilane/text.hpp"

namespace orbilane {
namespace {

TEST(Utf8, FindsTheFirstMalformedByte) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> offset;
  };
  const Case cases[] = {
      {"plain ascii text that is long", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"\xF0\x9F\x94\xAD", std::nullopt},
      {"abc\xFF", 3},
      {"ab\xC3", 2},            // cut short
      {"\xC0\xAF", 0},          // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"12345678\x80rest", 8},  // after a fast ASCII block
      {std::string("nul\0ok", 6), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_invalid_utf8(c.bytes), c.offset) << c.bytes;
}

TEST(CellWhiteSpace, TrimsUnicodeSpaceAndInformationSeparators) {
  EXPECT_EQ(trim_cell(" \t12.5\r\n"), "12.5");
  // Text that ends inside a sequence is never read past its end (this threw).
  EXPECT_NO_THROW(trim_cell("\xDF"));
  EXPECT_NO_THROW(trim_cell(" \xE3\x80"));
  EXPECT_EQ(trim_cell("\xE3\x80\x80x y\xC2\x85"), "x y");  // IDEOGRAPHIC SPACE, NEXT LINE
  EXPECT_EQ(trim_cell("\x1C\x1D\x1E\x1F"), "");
  EXPECT_EQ(trim_cell("\xE2\x80\x8B"
                      "a"),
            "\xE2\x80\x8B"
            "a");  // ZERO WIDTH SPACE is no white space
}

TEST(CaseMappings, UseFullUnicodeMappings) {
  EXPECT_EQ(to_lower_case("Dist(AU)"), "dist(au)");
  EXPECT_EQ(to_lower_case("\xC3\x84PFEL"), "\xC3\xA4pfel");
  EXPECT_EQ(to_lower_case("\xC4\xB0"), "i\xCC\x87");  // CAPITAL I WITH DOT ABOVE: two code points
  EXPECT_EQ(case_fold("Stra\xC3\x9F"
                      "e"),
            "strasse");
  EXPECT_EQ(case_fold("ABC"), "abc");
}

TEST(HtmlEscape, EscapesTheFiveCharactersOnly) {
  EXPECT_EQ(html_escape("a&b<c>d\"e'f &amp;"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f &amp;amp;");
}

TEST(PercentEncoded, KeepsLettersDigitsAndTheGivenMarksOnly) {
  const struct {
    std::string bytes, kept, expected;
  } cases[] = {
      {"Field 42/a.html", "-._~/", "Field%2042/a.html"},
      {"Gr\u00FC\u00DFe", "", "Gr%C3%BC%C3%9Fe"},
      {"field\xFF", "", "field%FF"},  // bytes, whatever they would decode to
      {"(1)!*'~%", "-_.!~*'()", "(1)!*'~%25"},
      {std::string("a\0b", 3), "", "a%00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encoded(c.bytes, c.kept), c.expected) << c.expected;
}

TEST(ReplaceAll, DoesNotSearchInsertedText) {
  EXPECT_EQ(replace_all("{{x}}{{x}}", "{{x}}", "{{x}}!"), "{{x}}!{{x}}!");
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
}

}  // namespace
}  // namespace orbilane
