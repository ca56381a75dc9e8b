/*
 * Pins down the strings in which an analysis result is shown and exported: display labels, the
 * aligned text table, CSV records and typed column values. Most inputs start from crossing_row
 * with a few fields changed, and result_with wraps rows for the functions that take a whole
 * result. The display tests go from one row's labels to the matrix and the finished table; the CSV
 * and column tests cover the exact values, which are not rounded to labels. Expected text is
 * spelled out instead of being built with the functions under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "export/export_fixtures.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"

namespace orbilane {
namespace {

using fixtures::crossing_row;
using fixtures::one_row_result;
using fixtures::result_with;

// The limit label comes from mag_high alone, so 19 gives "<19". Actual motion has six decimals and
// expanded motion two; actual angles have two decimals and expanded ones none.
TEST(DisplayRow, LabelsOfACrossingRow) {
  const DisplayRow labels = display_row(crossing_row());
  EXPECT_EQ(labels.mag_label, "<19");
  EXPECT_EQ(labels.count_label, "2");
  EXPECT_EQ(labels.actual_mag_label, "17.2-18.4");  // 17.25 is a tie, 18.35 lies above one
  EXPECT_EQ(labels.actual_motion_label, "0.350000-1.200000");
  EXPECT_EQ(labels.expanded_motion_label, "0.34-1.21");
  EXPECT_EQ(labels.actual_pa_label, "350.00 deg -> 370.00 deg (crosses 0 deg)");
  EXPECT_EQ(labels.expanded_pa_label, "349 deg -> 371 deg (crosses 0 deg)");
  EXPECT_EQ(labels.objects_label, "433 Eros; \"Ölander\" & <Co's>");
}

// The "; " stands between designations only, so a list of one shows the bare name.
TEST(DisplayRow, SingleDesignationHasNoSeparator) {
  RangeRow row = crossing_row();
  row.examples = DesignationList(std::vector<std::string>{"(unnamed)"});
  EXPECT_EQ(display_row(row).objects_label, "(unnamed)");
}

TEST(FormatCircular, SeparatorAndSuffixFollowTheCrossing) {
  struct Case {
    double start, end;
    bool crosses;
    int decimals;
    const char* expected;
  };
  // The values 0.125, 0.5 and 2.5 are exact in binary and so are true ties, which go to the even
  // digit: 0.12, 0 and 2. Angles above 360 stay unwrapped, as in 361.
  const Case cases[] = {
      {350.0, 370.0, true, 2, "350.00 deg -> 370.00 deg (crosses 0 deg)"},
      {10.0, 20.0, false, 2, "10.00 deg-20.00 deg"},
      {9.0, 21.0, false, 0, "9 deg-21 deg"},
      {359.0, 361.0, true, 0, "359 deg -> 361 deg (crosses 0 deg)"},
      {0.125, 2.5, false, 2, "0.12 deg-2.50 deg"},
      {0.5, 2.5, false, 0, "0 deg-2 deg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_format_circular(c.start, c.end, c.crosses, c.decimals), c.expected);
  }
}

TEST(TextMatrix, HeadingsThenRowsInStoredOrder) {
  RangeRow second = crossing_row();
  // Only the limit differs between the two rows, so the first cells "<19" and "<20" show which row
  // landed where.
  second.mag_high = 20;
  const auto matrix = _text_matrix(result_with({crossing_row(), second}));
  // An ASSERT, because the lines below index into the matrix: one heading line plus two rows.
  ASSERT_EQ(matrix.size(), 3u);
  EXPECT_EQ(matrix[0], (std::vector<std::string>{"Mag limit", "Objects", "Actual mag",
                                                 "Actual Motion", "Expanded Motion", "Actual PA",
                                                 "Expanded PA", "Included objects"}));
  EXPECT_EQ(matrix[1][0], "<19");
  EXPECT_EQ(matrix[2][0], "<20");
  EXPECT_EQ(matrix[1][7], "433 Eros; \"Ölander\" & <Co's>");
}

// The designation column is wider than its heading and holds a two-byte
// letter: widths count code points, and no line ends in blanks.
TEST(TextTable, AlignsColumnsByCodePoints) {
  // The last cell has 28 code points but 29 bytes, as the Ö takes two. Counting bytes would make
  // the rule under that column one dash too long.
  const std::string expected =
      "Mag limit | Objects | Actual mag | Actual Motion     | Expanded Motion | Actual PA       "
      "                         | Expanded PA                        | Included objects\n"
      "----------+---------+------------+-------------------+-----------------+-----------------"
      "-------------------------+------------------------------------+-----------------------------"
      "\n"
      "<19       | 2       | 17.2-18.4  | 0.350000-1.200000 | 0.34-1.21       | 350.00 deg -> 37"
      "0.00 deg (crosses 0 deg) | 349 deg -> 371 deg (crosses 0 deg) | 433 Eros; \"Ölander\" & "
      "<Co's>\n";
  EXPECT_EQ(text_table(one_row_result()), expected);
}

// A line loses the white space its last cell ends in; a last cell of white
// space alone leaves the line ending in the column bar.
TEST(TextTable, LinesEndWithoutWhiteSpace) {
  struct Case {
    const char* name;
    std::vector<std::string> examples;
    std::string line_end;
  };
  // The bytes E3 80 80 are the ideographic space U+3000, so trimming has to know more than ASCII
  // blanks. White space between designations or inside one stays.
  const Case cases[] = {
      {"trailing blank and ideographic space", {"Ceres \xE3\x80\x80 "}, "| Ceres\n"},
      {"only white space", {" \xE3\x80\x80"}, "crosses 0 deg) |\n"},
      {"no designations", {}, "crosses 0 deg) |\n"},
      {"white space inside stays", {"a b", "c"}, "| a b; c\n"},
  };
  for (const auto& c : cases) {
    RangeRow row = crossing_row();
    row.examples = DesignationList(c.examples);
    // This second row widens the last column beyond the cells in the cases, so any padding left at
    // the end of the first row's line would show.
    RangeRow wide = crossing_row();
    wide.examples = DesignationList(std::vector<std::string>{"a much longer designation list"});
    const std::string table = text_table(result_with({row, wide}));
    // The first row's line, after the headings and the rule.
    const std::size_t start = table.find('\n', table.find('\n') + 1) + 1;
    // The line is cut with its line feed included; the expected ends contain it too, which proves
    // that nothing stands between the last visible character and the line break.
    const std::string line = table.substr(start, table.find('\n', start) + 1 - start);
    EXPECT_TRUE(line.ends_with(c.line_end)) << c.name << ": " << line;
  }
}

// Without rows the headings alone set the widths: "Mag limit" is 9 wide, so 10 dashes stand before
// the first plus sign, one of them for the blank before the bar.
TEST(TextTable, EmptyResultHasHeadingAndRuleOnly) {
  EXPECT_EQ(text_table(result_with({})),
            "Mag limit | Objects | Actual mag | Actual Motion | Expanded Motion | Actual PA | "
            "Expanded PA | Included objects\n"
            "----------+---------+------------+---------------+-----------------+-----------+-"
            "------------+-----------------\n");
}

// Written out by hand, with its closing CR LF, so that a renamed or moved column fails the tests
// that compare against it.
constexpr const char* CSV_HEADER =
    "Magnitude_limit_exclusive;Objects;Actual_mag_min;Actual_mag_max;Actual_motion_min;"
    "Actual_motion_max;Expanded_motion_min;Expanded_motion_max;Actual_PA_start;Actual_PA_end;"
    "Actual_PA_end_unwrapped;Actual_PA_crosses_0;Expanded_PA_start;Expanded_PA_end;"
    "Expanded_PA_start_unwrapped;Expanded_PA_end_unwrapped;Expanded_PA_crosses_0;Object_names\r\n";

// The second record shows that a whole number keeps its decimal (18.0) and that the crossing
// columns follow the row's flags: they read False although the end angle is still 370.0. Only the
// name field that contains semicolons and quotes is quoted.
TEST(CsvText, HeaderAndOneRecordPerRow) {
  RangeRow plain = crossing_row();
  plain.mag_high = 20;
  plain.actual_pa_crosses_zero = false;
  plain.pa_crosses_zero = false;
  plain.actual_mag_max = 18.0;
  plain.examples = DesignationList(std::vector<std::string>{"2001 AB"});
  EXPECT_EQ(csv_text(result_with({crossing_row(), plain})),
            std::string(CSV_HEADER) +
                "19;2;17.25;18.35;0.35;1.2;0.34;1.21;350.0;370.0;370.0;True;349.0;371.0;349.0;"
                "371.0;True;\"433 Eros; \"\"Ölander\"\" & <Co's>\"\r\n"
                "20;2;17.25;18.0;0.35;1.2;0.34;1.21;350.0;370.0;370.0;False;349.0;371.0;349.0;"
                "371.0;False;2001 AB\r\n");
}

TEST(CsvText, EmptyResultHasHeaderOnly) { EXPECT_EQ(csv_text(result_with({})), CSV_HEADER); }

TEST(CsvRecord, QuotesOnlyWhereTheDialectNeedsIt) {
  struct Case {
    std::vector<std::string> fields;
    std::string expected;
  };
  // A semicolon, a quote, a line feed or a carriage return forces quoting, and inner quotes are
  // doubled. Commas and outer blanks do not, since the separator is a semicolon. Two empty fields
  // leave one separator, and a single empty field leaves an empty line.
  const Case cases[] = {
      {{"a", "b"}, "a;b\r\n"},
      {{"x;y", "z"}, "\"x;y\";z\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"line\nbreak"}, "\"line\nbreak\"\r\n"},
      {{"cr\rhere"}, "\"cr\rhere\"\r\n"},
      {{"a, b", " c "}, "a, b; c \r\n"},
      {{"", ""}, ";\r\n"},
      {{""}, "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(_csv_record(c.fields), c.expected);
}

// Fields are looked up by their member names and keep integer, floating, boolean or text kind. The
// kind decides the text: the integer 19 becomes "19", the double 18.0 becomes "18.0" and false
// becomes "False".
TEST(MachineValue, FieldsKeepTheirKind) {
  const RangeRow row = crossing_row();
  EXPECT_EQ(_machine_value(row, "mag_high"), MachineValue(std::int64_t{19}));
  EXPECT_EQ(_machine_value(row, "mag_low"), MachineValue(std::int64_t{18}));
  EXPECT_EQ(_machine_value(row, "actual_mag_max"), MachineValue(18.35));
  EXPECT_EQ(_machine_value(row, "pa_span"), MachineValue(22.0));
  EXPECT_EQ(_machine_value(row, "pa_crosses_zero"), MachineValue(true));
  EXPECT_EQ(_machine_value(row, "examples"),
            MachineValue(std::string("433 Eros; \"Ölander\" & <Co's>")));
  // "Objects" is a column heading, not a member name, so the lookup refuses it.
  EXPECT_THROW(_machine_value(row, "Objects"), InvalidInputError);

  EXPECT_EQ(machine_value_text(MachineValue(std::int64_t{19})), "19");
  EXPECT_EQ(machine_value_text(MachineValue(18.0)), "18.0");
  EXPECT_EQ(machine_value_text(MachineValue(false)), "False");
  EXPECT_EQ(machine_value_text(MachineValue(std::string("a;b"))), "a;b");
}

// Walks the column table itself, so a column added later with a misspelt field name fails here,
// with its label in the message.
TEST(MachineColumns, EveryColumnNamesARowField) {
  const RangeRow row = crossing_row();
  for (const auto& column : MACHINE_COLUMNS) {
    EXPECT_NO_THROW(_machine_value(row, column.field)) << column.label;
  }
}

}  // namespace
}  // namespace orbilane
