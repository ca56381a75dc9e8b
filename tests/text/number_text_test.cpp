/*
 * Checks number formatting and parsing against tables of literal cases, and the decimal parser
 * also against std::from_chars on random literals. The three formatters follow different rules:
 * the shortest text that reads back as the same double, a given count of decimals, and six
 * significant digits. Both parsers return an empty optional for text they refuse. A decimal
 * literal beyond the range of double is not refused but becomes infinity or zero.
 */
#include "orbilane/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orbilane {
namespace {

TEST(PlainNumberText, FollowsTheShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of each switch to exponent form: 0.0001 stays plain and 0.00001
  // does not, 9999999999999998.0 stays plain and 1e16 does not. A whole double keeps its ".0",
  // which sets it apart from the integers below.
  const Case cases[] = {
      {15.0, "15.0"},
      {0.01, "0.01"},
      {22.5, "22.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e16, "1.5e+16"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {349.0, "349.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
      {-2.5e-7, "-2.5e-07"},
      {123456789012345.6, "123456789012345.6"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.value), c.text) << c.text;
  EXPECT_EQ(plain_number_text(std::int64_t{19}), "19");
  EXPECT_EQ(plain_number_text(std::int64_t{-1}), "-1");
}

TEST(FixedDecimalText, RoundsTheExactDoubleWithTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // 17.25 is exact in binary, so it is a true tie and goes to the even 17.2. 18.35 has no exact
  // double; the stored value lies just above it and rounds up to 18.4. A negative value that
  // rounds to zero keeps its sign.
  const Case cases[] = {
      {17.25, 1, "17.2"},
      {18.35, 1, "18.4"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {0.125, 2, "0.12"},
      {0.35, 6, "0.350000"},
      {-0.0, 1, "-0.0"},
      {-0.04, 1, "-0.0"},
      {370.0, 2, "370.00"},
      {1e20, 0, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_decimal_text(c.value, c.decimals), c.text) << c.text;
}

TEST(GeneralNumberText, UsesSixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // Trailing zeros are dropped, so 22.0 gives "22". 123456 fits in six digits and stays plain,
  // while 1000000 needs seven and takes an exponent.
  const Case cases[] = {{22.5, "22.5"},     {22.0, "22"},         {22.123456, "22.1235"},
                        {1000000, "1e+06"}, {0.00001, "1e-05"},   {5.0, "5"},
                        {0.0001, "0.0001"}, {123456.0, "123456"}, {-3.25, "-3.25"}};
  for (const auto& c : cases) EXPECT_EQ(general_number_text(c.value), c.text) << c.text;
}

TEST(ParseDecimalNumber, ReadsTheLiteralsPeopleWrite) {
  struct Case {
    const char* text;
    double value;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x1C4" would be read as one escape and not as a separator before a 4.
  const Case cases[] = {
      {"12.5", 12.5},
      {"  12.5 \t", 12.5},
      {"+1.5e1", 15.0},
      {"1_000", 1000.0},
      {"1_000.5", 1000.5},
      {"1e1_0", 1e10},
      {"12.", 12.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1E-2", 0.01},
      {"\xD9\xA3", 3.0},      // ARABIC-INDIC DIGIT THREE
      {"\xEF\xBC\x93", 3.0},  // FULLWIDTH DIGIT THREE
      {"\xE2\x80\x83"
       "7\xC2\xA0",
       7.0},  // EM SPACE and NO-BREAK SPACE around
      {"\x1C"
       "4\x1F",
       4.0},
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1e-320", 1e-320},
      {"9007199254740993", 9007199254740992.0},  // a tie, to even
  };
  for (const auto& c : cases) {
    auto value = parse_decimal_number(c.text);
    // An assertion that ends the test here keeps the next line from reading an empty optional.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

// Whatever path reads a literal, the double is the correctly rounded one,
// which from_chars gives: random literals of every length and exponent near
// the edges of the exact short cut (2^53, 10^22, nineteen digits).
TEST(ParseDecimalNumber, EveryLiteralGivesTheCorrectlyRoundedDouble) {
  // The constant seed gives the same literals on each run, so a failure can be repeated. The
  // remainders below are used in place of the standard distributions, whose results may differ
  // between libraries.
  std::mt19937_64 random(20261217);
  // The first digits may be zeros, so a long literal can still have few significant digits.
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the last two entries have nineteen
  // and twenty digits.
  std::vector<std::string> literals = {"9007199254740993",
                                       "9007199254740992.5",
                                       "1e22",
                                       "1e23",
                                       "4.9e-324",
                                       "123456789012345678.9",
                                       "0.1e-21",
                                       "7e-23",
                                       "1234567890123456789",
                                       "12345678901234567890"};
  for (int i = 0; i < 200000; ++i) {
    std::string literal = digits(1 + static_cast<int>(random() % 20));
    if (random() % 2) literal += "." + digits(1 + static_cast<int>(random() % 20));
    if (random() % 3 == 0) {
      // A remainder of 0 to 60 less 30 gives exponents from -30 to 30.
      const int exponent = static_cast<int>(random() % 61) - 30;
      literal += "e" + std::to_string(exponent);
    }
    literals.push_back(literal);
  }
  for (const std::string& literal : literals) {
    double expected = 0.0;
    // from_chars leaves its target unchanged when a value is out of range. The random literals
    // stay below 1e50, so expected is really set for them.
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    const auto value = parse_decimal_number(literal);
    ASSERT_TRUE(value) << literal;
    // Comparing bits tells 0.0 from -0.0, which == treats as equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(expected))
        << literal;
    const auto negated = parse_decimal_number("-" + literal);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*negated), std::bit_cast<std::uint64_t>(-expected))
        << literal;
  }
}

TEST(ParseDecimalNumber, ReadsRangeEndsAndWords) {
  // Overflow gives a signed infinity and underflow a signed zero. The signs of zeros are read with
  // signbit, since -0.0 == 0.0 holds.
  EXPECT_EQ(*parse_decimal_number("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*parse_decimal_number("-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*parse_decimal_number("1e-999"), 0.0);
  EXPECT_TRUE(std::signbit(*parse_decimal_number("-1e-999")));
  // The exponent is too large for a signed 64-bit integer, but zero digits make the value zero
  // whatever the exponent.
  EXPECT_EQ(*parse_decimal_number("0.000e99999999999999999999"), 0.0);
  EXPECT_EQ(*parse_decimal_number("Infinity"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*parse_decimal_number("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse_decimal_number("NaN")));
  EXPECT_TRUE(std::isnan(*parse_decimal_number("+nan")));
  EXPECT_TRUE(std::signbit(*parse_decimal_number("-0")));
}

TEST(ParseDecimalNumber, RejectsEverythingElse) {
  // Many entries are one step from a valid literal. An underscore needs a digit on both sides, so
  // "1_.5" and "1._5" fail where "1_000.5" is read. A fullwidth digit is accepted, but the
  // fullwidth letter in the second last entry does not spell "inf".
  const char* cases[] = {"",
                         " ",
                         "abc",
                         "12,5",
                         "1 000",
                         "0x1A",
                         "1__0",
                         "_1",
                         "1_",
                         "1_.5",
                         "1._5",
                         "1e",
                         "1e+",
                         "e5",
                         ".",
                         "+",
                         "5 m",
                         "1e_5",
                         "--1",
                         "infinit",
                         "nan1",
                         "1.2.3",
                         "\xEF\xBD\x89nf",
                         "1\xC2\xB2"};  // SUPERSCRIPT TWO is a digit, but not a decimal one
  for (const char* text : cases) EXPECT_FALSE(parse_decimal_number(text).has_value()) << text;
}

// Command-line values may hold any bytes. Found by fuzzing: a lone lead byte
// made the reader throw std::out_of_range, which ended the program.
TEST(ParseDecimalNumber, GivesNoValueForBytesThatAreNotUtf8) {
  // Both parsers get each entry, with the bad bytes placed before, after or in place of the
  // digits.
  const char* cases[] = {"\xDF",
                         "1\xDF",
                         "\xDF 1",
                         "\xC0\xB3",  // an overlong "3"
                         "\xE0\x80",
                         "1.5\xF0\x9F",
                         "\xFF"
                         "12"};
  for (const char* text : cases) {
    EXPECT_FALSE(parse_decimal_number(text).has_value()) << text;
    EXPECT_FALSE(parse_whole_number(text).has_value()) << text;
  }
}

TEST(ParseWholeNumber, AcceptsSignsUnderscoresAndRejectsFractions) {
  EXPECT_EQ(parse_whole_number("300"), 300);
  EXPECT_EQ(parse_whole_number("-5"), -5);
  EXPECT_EQ(parse_whole_number(" +1_000 "), 1000);
  EXPECT_EQ(parse_whole_number("0"), 0);
  // The decimal parser reads "1.5" and "1e3", but this one refuses them. The last entry is too
  // large for 64 bits and gives no value, where the decimal parser would round it.
  for (const char* text : {"", "1.5", "1e3", "abc", "1__0", "99999999999999999999"}) {
    EXPECT_FALSE(parse_whole_number(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace orbilane
