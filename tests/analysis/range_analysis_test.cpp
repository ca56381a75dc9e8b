/*
 * Checks how a CSV of moving objects becomes cumulative magnitude rows with widened motion and
 * position-angle limits. Most tests write a small CSV into a temporary folder, pass it to
 * analyze_csv and inspect the returned rows, counts or error, while others call the rounding and
 * circular-range helpers directly. Floating-point results are mostly compared with exact equality,
 * because the cleaned and rounded values are part of the expected output. The rows are cumulative,
 * so a later row also covers the objects of the earlier ones, and several expectations depend on
 * that.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cmath>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/input_search.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::ObjectRow;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;

// The columns are motion, angle, magnitude, number and name. The third row has neither number nor
// name and comes out as "(unnamed)"; the last has a motion that is no number and accounts for the
// one skipped object.
const std::vector<ObjectRow> WORKED_EXAMPLE = {
    {"0.512", "350.5", "17.3", "433", "Eros"},
    {"1.234", "5.2", "17.9", "", "2001 AB"},
    {"0.800", "20.0", "18.4", "", ""},
    {"abc", "10", "18.0", "", "X"},
};

// The time stamp differs between runs, so its value is replaced while the rest of the text stays
// as it was. That keeps the comparison exact down to indentation and number formatting.
std::string without_time(std::string json) {
  return std::regex_replace(json, std::regex("\"generated_utc\": \"[^\"]*\""),
                            "\"generated_utc\": \"T\"");
}

// Magnitudes 17.3 and 17.9 fill the limit 18, and 18.4 adds the limit 19, whose row repeats the
// first two objects. In the first row, angles 350.5 and 5.2 unwrap to 350.5 to 365.2, a span of
// 14.7, and widen to 349 to 367. Motions 0.512 to 1.234 widen to 0.5 to 1.25.
TEST(AnalyzeCsv, WorkedExampleToTheLastBit) {
  TempDir dir;
  write_file(dir / "known_objects.csv", tycho_csv(WORKED_EXAMPLE));
  AnalysisResult result = analyze_csv(dir / "known_objects.csv");
  // The form of the time stamp is checked here, since the text comparison below blanks it out.
  EXPECT_TRUE(std::regex_match(result.generated_utc,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")));
  // The path depends on the temporary folder, so it is spliced into the expected text. Dumping it
  // through the JSON library gives it the escapes a JSON string needs, such as doubled
  // backslashes.
  const std::string source = path_text(resolved_path(dir / "known_objects.csv"));
  EXPECT_EQ(without_time(json_text(to_json(result))), R"json({
  "schema_version": 1,
  "application": "Orbilane",
  "application_version": "1.4.1",
  "generated_utc": "T",
  "source_file": )json" + nlohmann::json(source).dump() + R"json(,
  "rules": {
    "magnitude_class_width": 1,
    "magnitude_inclusion": "each occupied limit includes all lower magnitudes",
    "motion_rounding": 0.01,
    "motion_extra_margin": 0.01,
    "motion_minimum_floor": 0.0,
    "pa_rounding_degrees": 1,
    "pa_extra_margin_degrees": 1,
    "pa_interval": "smallest circular interval",
    "pa_crossing_upper_offset_degrees": 360
  },
  "total_objects": 3,
  "skipped_objects": 1,
  "range_count": 2,
  "ranges": [
    {
      "mag_low": 17,
      "mag_high": 18,
      "count": 2,
      "actual_mag_min": 17.3,
      "actual_mag_max": 17.9,
      "actual_speed_min": 0.512,
      "actual_speed_max": 1.234,
      "speed_low": 0.5,
      "speed_high": 1.25,
      "actual_pa_min": 350.5,
      "actual_pa_max": 365.2,
      "actual_pa_end_unwrapped": 365.2,
      "actual_pa_span": 14.7,
      "actual_pa_crosses_zero": true,
      "pa_low": 349.0,
      "pa_high": 367.0,
      "pa_start_unwrapped": 349.0,
      "pa_end_unwrapped": 367.0,
      "pa_span": 18.0,
      "pa_crosses_zero": true,
      "examples": [
        "433 Eros",
        "2001 AB"
      ]
    },
    {
      "mag_low": 18,
      "mag_high": 19,
      "count": 3,
      "actual_mag_min": 17.3,
      "actual_mag_max": 18.4,
      "actual_speed_min": 0.512,
      "actual_speed_max": 1.234,
      "speed_low": 0.5,
      "speed_high": 1.25,
      "actual_pa_min": 350.5,
      "actual_pa_max": 380.0,
      "actual_pa_end_unwrapped": 380.0,
      "actual_pa_span": 29.5,
      "actual_pa_crosses_zero": true,
      "pa_low": 349.0,
      "pa_high": 381.0,
      "pa_start_unwrapped": 349.0,
      "pa_end_unwrapped": 381.0,
      "pa_span": 32.0,
      "pa_crosses_zero": true,
      "examples": [
        "433 Eros",
        "2001 AB",
        "(unnamed)"
      ]
    }
  ]
})json");
}

// The first two inputs carry the noise that binary subtraction and multiplication leave in the
// last digits; cleaning must return the short decimal exactly. A huge value must pass through
// unchanged.
TEST(NumericOperations, RoundOutwardAndClean) {
  EXPECT_EQ(_clean(14.699999999999989), 14.7);
  EXPECT_EQ(_clean(12.330000000000002), 12.33);
  // A tiny negative value keeps its sign here, so a caller that must not show a negative zero has
  // to deal with it itself.
  EXPECT_TRUE(std::signbit(_clean(-1e-13)));
  EXPECT_EQ(_clean(1e300), 1e300);
  struct Case {
    double value, step, floor, ceil;
  };
  // Each limit is rounded outward to the step and then moved one more step. For 0.512 the floor
  // goes to 0.51 and then 0.5, the ceiling to 0.52 and then 0.53. A value already on the grid
  // still moves: 10.0 gives 9 and 11.
  const Case cases[] = {
      {0.512, 0.01, 0.5, 0.53}, {1.234, 0.01, 1.22, 1.25}, {0.5, 0.01, 0.49, 0.51},
      {10.0, 1.0, 9.0, 11.0},   {10.5, 1.0, 9.0, 12.0},    {0.0, 1.0, -1.0, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_outward_floor(c.value, c.step), c.floor) << c.value;
    EXPECT_EQ(_outward_ceil(c.value, c.step), c.ceil) << c.value;
  }
  // Whole turns are added or removed: -10 becomes 350 and 725 becomes 5. A full turn and a
  // negative zero both become plain zero.
  EXPECT_EQ(_normalize_pa(-10), 350.0);
  EXPECT_EQ(_normalize_pa(725), 5.0);
  EXPECT_EQ(_normalize_pa(360), 0.0);
  EXPECT_FALSE(std::signbit(_normalize_pa(-0.0)));
  // Adding 360 to so small a negative number rounds to 360.0 in double precision, so the result
  // can reach the upper end. Code that uses normalized angles has to treat that value as zero.
  EXPECT_EQ(_normalize_pa(-1e-14), 360.0);
}

// Angles every half degree from 0.5 to 359.5, and 359.7: no gap reaches 3 degrees.
std::vector<double> dense_angles() {
  std::vector<double> angles;
  for (int i = 1; i < 720; ++i) angles.push_back(i * 0.5);
  // From 359.7 round to 0.5 is a gap of 0.8 degrees, larger than the 0.5 between neighbours. The
  // smallest interval therefore starts at 0.5 and ends at 359.7 without crossing zero.
  angles.push_back(359.7);
  return angles;
}

// The smallest interval is what remains of the circle once its largest empty gap is left out. The
// test feeds that interval to _expanded_pa, so each case checks both stages.
TEST(CircularRange, FindsTheSmallestIntervalAndWidensIt) {
  struct Case {
    const char* name;
    std::vector<double> angles;
    CircularInterval actual;
    ExpandedInterval expanded;
  };
  // The widened end is counted from the normalized start, not from start_unwrapped. For 0.5 to
  // 20.3 the limits widen to -1 and 22, a span of 23; the start is shown as 359 and the end as 359
  // + 23 = 382, while start_unwrapped stays -1. An end that lands exactly on 360 already counts as
  // crossing zero.
  const Case cases[] = {
      {"single whole degree", {10.0}, {10.0, 10.0, 0.0, false}, {9.0, 9.0, 11.0, 2.0, false}},
      {"single at zero", {0.0}, {0.0, 0.0, 0.0, false}, {359.0, -1.0, 361.0, 2.0, true}},
      {"out-of-range angles",
       {-10, 370},
       {350.0, 370.0, 20.0, true},
       {349.0, 349.0, 371.0, 22.0, true}},
      {"three equal gaps: the first is left out",
       {0, 120, 240},
       {120.0, 360.0, 240.0, true},
       {119.0, 119.0, 361.0, 242.0, true}},
      {"opposite angles",
       {90, 270},
       {270.0, 450.0, 180.0, true},
       {269.0, 269.0, 451.0, 182.0, true}},
      {"start below one degree",
       {0.5, 20.3},
       {0.5, 20.3, 19.8, false},
       {359.0, -1.0, 382.0, 23.0, true}},
      {"end widened to 360",
       {300.0, 358.5},
       {300.0, 358.5, 58.5, false},
       {299.0, 299.0, 360.0, 61.0, true}},
      {"an angle stored as 360 is zero",
       {360.0, 10.0},
       {0.0, 10.0, 10.0, false},
       {359.0, -1.0, 371.0, 12.0, true}},
      // No gap of 3 degrees: the widened interval is the whole circle and its
      // exported end stays one turn above the start.
      {"full circle",
       dense_angles(),
       {0.5, 359.7, 359.2, false},
       {359.0, -1.0, 721.0, 362.0, true}},
  };
  for (const auto& c : cases) {
    CircularInterval actual = _circular_range(c.angles);
    EXPECT_EQ(actual.start, c.actual.start) << c.name;
    EXPECT_EQ(actual.end_unwrapped, c.actual.end_unwrapped) << c.name;
    EXPECT_EQ(actual.span, c.actual.span) << c.name;
    EXPECT_EQ(actual.crosses_zero, c.actual.crosses_zero) << c.name;
    ExpandedInterval expanded = _expanded_pa(actual);
    EXPECT_EQ(expanded.start, c.expanded.start) << c.name;
    EXPECT_EQ(expanded.start_unwrapped, c.expanded.start_unwrapped) << c.name;
    EXPECT_EQ(expanded.end_unwrapped, c.expanded.end_unwrapped) << c.name;
    EXPECT_EQ(expanded.span, c.expanded.span) << c.name;
    EXPECT_EQ(expanded.crosses_zero, c.expanded.crosses_zero) << c.name;
  }
  // No angles means no interval, and the helper must throw; returning normally reaches FAIL.
  try {
    _circular_range({});
    FAIL();
  } catch (const InvalidInputError& error) {
    EXPECT_STREQ(error.what(), "PA range cannot be calculated without values.");
  }
}

// Runs rows through a real CSV file, so parsing is covered as well. The folder object lives only
// until the return, and callers work from the returned result alone.
AnalysisResult analyze(const std::vector<ObjectRow>& rows) {
  TempDir dir;
  write_file(dir / "k.csv", tycho_csv(rows));
  return analyze_csv(dir / "k.csv");
}

TEST(AnalyzeCsv, ClassesMagnitudesWithTheTolerance) {
  AnalysisResult result = analyze({{"1", "10", "14.999999999", "", "a"},
                                   {"1", "10", "14.99999999", "", "b"},
                                   {"1", "10", "-0.3", "", "c"},
                                   {"1", "10", "18.2", "", "d"}});
  ASSERT_EQ(result.range_count, 4);
  EXPECT_EQ(result.ranges[0].mag_low, -1);
  EXPECT_EQ(result.ranges[0].mag_high, 0);
  EXPECT_EQ(result.ranges[1].mag_high, 15);
  EXPECT_EQ(result.ranges[1].examples.to_vector(), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(result.ranges[2].mag_high, 16);
  EXPECT_EQ(result.ranges[3].mag_high, 19) << "only occupied classes give rows";
  EXPECT_EQ(result.ranges[3].count, 4);
}

// Normalizing -1e-14 gives 360.0, which would make the row run from 360 to 370 if it were not
// folded back to zero. The row must run from 0 to 10 instead.
TEST(AnalyzeCsv, TreatsATinyNegativeAngleAsZero) {
  RangeRow row = analyze({{"1", "-1e-14", "15", "", "a"}, {"1", "10", "15", "", "b"}}).ranges.at(0);
  EXPECT_EQ(row.actual_pa_min, 0.0);
  EXPECT_EQ(row.actual_pa_max, 10.0);
  EXPECT_FALSE(row.actual_pa_crosses_zero);
}

// For 0.005 the outward floor would be -0.01 and is held at 0, while the upper limit becomes 0.02.
// The sign check matters because negative zero equals zero in a comparison but would print with a
// minus sign.
TEST(AnalyzeCsv, WidensMotionButNeverBelowZero) {
  struct Case {
    const char* speed;
    double low, high;
  };
  for (const Case& c : {Case{"0.5", 0.49, 0.51}, Case{"0.005", 0.0, 0.02}, Case{"0.0", 0.0, 0.01},
                        Case{"-0.0", 0.0, 0.01}}) {
    RangeRow row = analyze({{c.speed, "10", "15", "1", ""}}).ranges.at(0);
    EXPECT_EQ(row.speed_low, c.low) << c.speed;
    EXPECT_FALSE(std::signbit(row.speed_low)) << c.speed;
    EXPECT_EQ(row.speed_high, c.high) << c.speed;
  }
}

// Found by fuzzing: for motions above about 1e13 the specified arithmetic
// put the widened upper limit below the actual maximum. A widened limit
// never cuts into the actual range.
TEST(AnalyzeCsv, WidenedMotionEnclosesHugeMotions) {
  for (const char* speed : {"184444444444420.5", "3.3e15", "9.999999e305"}) {
    // Row 1 is the limit 17, which includes both objects, so its actual range runs from motion 1
    // up to the huge value. Both ends must stay inside the widened limits.
    RangeRow row = analyze({{speed, "10", "15", "1", ""}, {"1", "20", "16", "2", ""}}).ranges.at(1);
    EXPECT_GE(row.speed_high, row.actual_speed_max) << speed;
    EXPECT_LE(row.speed_low, row.actual_speed_min) << speed;
  }
  // The helpers are checked alone too, with the negative value as the mirror image for the lower
  // limit.
  EXPECT_GE(_outward_ceil(184444444444420.5, 0.01), 184444444444420.5);
  EXPECT_LE(_outward_floor(-184444444444420.5, 0.01), -184444444444420.5);
}

// The first five rows are skipped: an empty motion, an angle that is not a number, a magnitude too
// large for a double, and the two explained beside them. They count as skipped and not in
// total_objects. In the last two, blanks around a number are trimmed and a blank name adds
// nothing.
TEST(AnalyzeCsv, CountsUnusableRowsAndNamesObjects) {
  AnalysisResult result = analyze({{"", "10", "15", "1", ""},
                                   {"1", "nan", "15", "2", ""},
                                   {"1", "10", "1e999", "3", ""},
                                   {"1", "10", "1e300", "4", ""},   // class beyond 64 bits
                                   {"1e307", "10", "15", "5", ""},  // cannot be widened
                                   {"1", "10", "15", " 433 ", " "},
                                   {"1", "10", "15", "", ""}});
  EXPECT_EQ(result.total_objects, 2);
  EXPECT_EQ(result.skipped_objects, 5);
  EXPECT_EQ(result.ranges.at(0).examples.to_vector(),
            (std::vector<std::string>{"433", "(unnamed)"}));
}

// Column names match without regard to case, so "Mag" and "MAG" are the same column. The later one
// supplies 15, hence the limit 16; using 99 would give 100.
TEST(AnalyzeCsv, WorksWithoutDesignationColumnsAndWithRepeatedColumns) {
  TempDir dir;
  write_file(dir / "k.csv", "Mag,Speed,PA,MAG\n99,1,10,15\n\n");
  AnalysisResult result = analyze_csv(dir / "k.csv");
  ASSERT_EQ(result.range_count, 1);
  EXPECT_EQ(result.ranges[0].mag_high, 16) << "the later Mag column counts";
  EXPECT_EQ(result.ranges[0].examples.to_vector(), std::vector<std::string>{"(unnamed)"});
  EXPECT_EQ(result.skipped_objects, 0) << "blank lines count nowhere";
}

// The input can change between the search and the analyses: each analysis
// then fails with the kind that fits, at once (a FIFO must not block it).
TEST(AnalyzeCsv, InputChangedAfterTheSearch) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string message;  // after the path is appended
    // Only a vanished file must raise NotFoundError; the other changes raise a FileSystemError
    // that is not one.
    bool not_found;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }, "No such file or directory: ", true},
      {"now a folder",
       [](const fs::path& p) {
         // The file has to go first, since create_directory does not replace an existing file;
         // mkfifo below needs a free path for the same reason.
         fs::remove(p);
         fs::create_directory(p);
       },
       "Is a directory: ", false},
#ifndef _WIN32
      {"now a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "Not a regular file: ", false},
#endif
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "known_objects.csv", tycho_csv({{"1", "10", "15", "", "a"}}));
    // The path comes from the search, as in a real run, and is changed only afterwards. The
    // expected message uses this same spelling.
    const fs::path source = find_input_csv(dir.path());
    c.change(source);
    const std::string expected = c.message + path_text(source);
    // The full and the limiting-magnitude analysis each open the file themselves, so both must
    // report the change.
    for (int analysis = 0; analysis < 2; ++analysis) {
      try {
        if (analysis == 0) {
          analyze_csv(source);
        } else {
          analyze_limiting_magnitude(source);
        }
        // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the test
        // before the remaining cases.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const FileSystemError& error) {
        EXPECT_EQ(error.what(), expected) << c.name;
        EXPECT_EQ(dynamic_cast<const NotFoundError*>(&error) != nullptr, c.not_found) << c.name;
      }
    }
  }
}

// Missing columns are all named in one message, in lower case. A file with every column but no
// usable row gets a different message that names the file by its resolved path.
TEST(AnalyzeCsv, ExplainsWhyThereIsNoResult) {
  TempDir dir;
  write_file(dir / "cols.csv", "Speed,Name\n1,a\n");
  write_file(dir / "rows.csv", "Speed,PA,Mag\nx,1,2\n");
  try {
    analyze_csv(dir / "cols.csv");
    FAIL();
  } catch (const InvalidInputError& error) {
    EXPECT_STREQ(error.what(), "Required CSV column is missing: pa, mag");
  }
  try {
    analyze_csv(dir / "rows.csv");
    FAIL();
  } catch (const InvalidInputError& error) {
    EXPECT_EQ(std::string(error.what()), "No valid Known Objects records were found in: " +
                                             path_text(resolved_path(dir / "rows.csv")));
  }
}

// The second row's list continues the first one's "a" with "b". Adding "b" must not make the first
// row's list longer.
TEST(AnalyzeCsv, RowsShareDesignationsWithoutSharingTheirLength) {
  AnalysisResult result = analyze({{"1", "10", "15", "", "a"}, {"1", "10", "16", "", "b"}});
  EXPECT_EQ(result.ranges[0].examples.size(), 1u);
  EXPECT_EQ(result.ranges[1].examples.size(), 2u);
  EXPECT_EQ(result.ranges[0].examples.joined(), "a");
  EXPECT_EQ(result.ranges[1].examples.joined(), "a; b");
}

}  // namespace
}  // namespace orbilane
