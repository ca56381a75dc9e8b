/*
 * Compares the JSON writer's output with literal text, in the indented and compact layouts and
 * with minimal and ASCII escaping. One sample value serves both layout tests, so a change to it
 * must be carried into both expected texts. The stream writer is then compared with what json_text
 * gives for the same string, which leaves the escapes themselves to the earlier tests.
 */
#include "orbilane/json_text.hpp"

#include <gtest/gtest.h>

namespace orbilane {
namespace {

JsonValue sample() {
  return JsonValue::object({
      {"b", 1},
      {"a", 2.0},
      {"list", JsonValue::Array{true, nullptr, "x"}},
      {"empty_list", JsonValue::Array{}},
      {"empty_object", JsonValue::Object{}},
      {"nested", JsonValue::object({{"k", -0.0}})},
  });
}

TEST(JsonText, IndentedFormKeepsOrderAndNumberKinds) {
  EXPECT_EQ(json_text(sample()),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": 2.0,\n"
            "  \"list\": [\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"nested\": {\n"
            "    \"k\": -0.0\n"
            "  }\n"
            "}");
}

TEST(JsonText, DeepNestingIsIndentedTwoSpacesALevel) {
  // Deeper than the prepared indentation goes.
  constexpr int DEPTH = 40;
  JsonValue value = 7;
  // Each pass makes the value so far the only element of a new array, so the 7 ends up 40 levels
  // deep, behind 80 spaces.
  for (int level = 0; level < DEPTH; ++level) value = JsonValue::Array{std::move(value)};
  std::string expected;
  for (int level = 0; level < DEPTH; ++level) {
    expected += std::string(static_cast<std::size_t>(level) * 2, ' ') + "[\n";
  }
  expected += std::string(DEPTH * 2, ' ') + "7";
  // The brackets close from the innermost out, from 78 spaces down to none.
  for (int level = DEPTH - 1; level >= 0; --level) {
    expected += "\n" + std::string(static_cast<std::size_t>(level) * 2, ' ') + "]";
  }
  EXPECT_EQ(json_text(value), expected);
}

TEST(JsonText, CompactFormIsOneLine) {
  EXPECT_EQ(json_text(sample(), JsonLayout::compact),
            "{\"b\": 1, \"a\": 2.0, \"list\": [true, null, \"x\"], \"empty_list\": [], "
            "\"empty_object\": {}, \"nested\": {\"k\": -0.0}}");
}

TEST(JsonText, EscapesOnlyWhatMustBeEscaped) {
  JsonValue text = std::string("q\"b\\n\nr\rt\tb\bf\f\x01\x1f\x7f \xC3\xA9 \xF0\x9F\x94\xAD </");
  EXPECT_EQ(json_text(text),
            "\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x94\xAD </\"");
}

TEST(JsonText, AsciiEscapingWritesSurrogatePairs) {
  // The last multi-byte character is U+1F52D: less 0x10000 it is 0xF52D, whose upper and lower ten
  // bits give d83d and dd2d.
  JsonValue text = "\xC3\xA9\x7f\xF0\x9F\x94\xAD~\n";
  EXPECT_EQ(json_text(text, JsonLayout::indented, JsonEscaping::ascii),
            "\"\\u00e9\\u007f\\ud83d\\udd2d~\\n\"");
}

// A string given in pieces reads as the same string given whole, wherever
// the cuts fall: inside an escape's source or inside a multi-byte character.
TEST(JsonStreamWriter, StringPiecesMatchTheWholeStringAtEveryCut) {
  const std::string text = "a\"\\\n\x01\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\xADz";
  for (JsonEscaping escaping : {JsonEscaping::minimal, JsonEscaping::ascii}) {
    const std::string whole = json_text(JsonValue(text), JsonLayout::compact, escaping);
    for (std::size_t first = 0; first <= text.size(); ++first) {
      // The second cut starts at the first, so the pieces never overlap and may be empty.
      for (std::size_t second = first; second <= text.size(); ++second) {
        std::string written;
        JsonStreamWriter out([&](std::string_view piece) { written += piece; }, JsonLayout::compact,
                             escaping);
        out.begin_array();
        out.begin_string();
        out.string_piece(std::string_view(text).substr(0, first));
        out.string_piece(std::string_view(text).substr(first, second - first));
        out.string_piece(std::string_view(text).substr(second));
        out.end_string();
        // A value after the string shows that end_string left the writer ready for the next
        // element, separator included.
        out.scalar(std::int64_t{1});
        out.end_array();
        out.flush();
        EXPECT_EQ(written, "[" + whole + ", 1]") << "escaping " << static_cast<int>(escaping)
                                                 << ", cuts at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace orbilane
