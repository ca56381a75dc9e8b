/*
 * Checks the limiting-magnitude analysis from small CSV files to its results and error messages.
 * The fixture writes rows to one fixed name in a temporary folder, so a later call of its file
 * helper replaces what an earlier path names. Results are compared as compact JSON or field by
 * field, and failures by their exact text. The last test sets an analysis of rows kept in memory
 * against one that reads the file anew.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::ObjectRow;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;

class CompactAnalysis : public ::testing::Test {
 protected:
  fs::path file(const std::vector<ObjectRow>& rows) {
    write_file(dir / "k.csv", tycho_csv(rows));
    return dir / "k.csv";
  }
  // Gives the error's text, or "no error" when nothing is thrown, so a missing failure shows up as
  // a plain text mismatch.
  std::string message(const fs::path& path, double limit) {
    try {
      analyze_limiting_magnitude(path, limit);
    } catch (const Error& error) {
      return error.what();
    }
    return "no error";
  }
  TempDir dir;
};

// At 18 the first two rows count. PA 5.2 lies past north from 350.5 and is taken as 365.2; a
// margin of 1 and rounding outward turn 350.5 to 365.2 into 349 to 367. Speeds get a margin of
// 0.01: 0.512 gives 0.5 and 1.234 gives 1.25. The "abc" row is within the limit, but its PA of 10
// would have made the upper end 371. At 18.4 the third row's PA, taken as 380, moves that end to
// 381.
TEST_F(CompactAnalysis, WorkedExampleAtTwoLimits) {
  fs::path path = file({{"0.512", "350.5", "17.3", "433", "Eros"},
                        {"1.234", "5.2", "17.9", "", "2001 AB"},
                        {"0.800", "20.0", "18.4", "", ""},
                        {"abc", "10", "18.0", "", "X"}});
  EXPECT_EQ(
      json_text(to_json(analyze_limiting_magnitude(path, 18)), JsonLayout::compact),
      R"({"magnitude_limit": 18.0, "motion_min": 0.5, "motion_max": 1.25, "pa_min": 349.0, "pa_max": 367.0})");
  EXPECT_EQ(
      json_text(to_json(analyze_limiting_magnitude(path, 18.4)), JsonLayout::compact),
      R"({"magnitude_limit": 18.4, "motion_min": 0.5, "motion_max": 1.25, "pa_min": 349.0, "pa_max": 381.0})");
}

// The second row misses the limit by 1e-10; if it counted, the motion would reach 9.01. PA 0 gives
// 359 to 361, a range across north that still runs upward.
TEST_F(CompactAnalysis, TheLimitIsInclusiveAndExact) {
  fs::path path = file({{"0.5", "0.0", "20.0", "", "a"}, {"9", "90", "20.0000000001", "", "b"}});
  CompactResult result = analyze_limiting_magnitude(path, 20.0);
  EXPECT_EQ(result.motion_min, 0.49);
  EXPECT_EQ(result.motion_max, 0.51);
  EXPECT_EQ(result.pa_min, 359.0);
  EXPECT_EQ(result.pa_max, 361.0);
}

// Which records count: each case holds rows (Speed, PA, Mag) and the
// compact result they give at the default limit.
TEST_F(CompactAnalysis, OnlyUsableRecordsCount) {
  struct Case {
    const char* name;
    std::vector<ObjectRow> rows;
    CompactResult expected;
  };
  // Each expected result starts with the limit, then motion and PA ranges. In the first case only
  // PA 6 is left: the rows with PA 2 and 4 are far below the limit, yet their magnitudes do not
  // fit 64 bits. The second case keeps exactly -2^63, the lowest value that does.
  const std::vector<Case> cases = {
      {"class keys beyond 64 bits",
       {{"1", "1", "1e19", "", "a"},
        {"1", "2", "-1e19", "", "b"},
        {"1", "3", "9223372036854775807", "", "c"},
        {"1", "4", "-9223372036854777856", "", "d"},
        {"1", "5", "1e15", "", "e"},
        {"1", "6", "15", "", "f"}},
       {22.5, 0.99, 1.01, 5.0, 7.0}},
      {"the lowest class key that fits",
       {{"2", "100", "-9223372036854775808", "", "a"}, {"2", "200", "1e19", "", "b"}},
       {22.5, 1.99, 2.01, 99.0, 101.0}},
      {"cells that are not finite numbers",
       {{"inf", "10", "15", "", "a"},
        {"1", "nan", "15", "", "b"},
        {"1", "30", "", "", "c"},
        {"3", "40", "15", "", "d"}},
       {22.5, 2.99, 3.01, 39.0, 41.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactResult result = analyze_limiting_magnitude(file(c.rows), 22.5);
    EXPECT_EQ(result.magnitude_limit, c.expected.magnitude_limit);
    EXPECT_EQ(result.motion_min, c.expected.motion_min);
    EXPECT_EQ(result.motion_max, c.expected.motion_max);
    EXPECT_EQ(result.pa_min, c.expected.pa_min);
    EXPECT_EQ(result.pa_max, c.expected.pa_max);
  }
}

TEST_F(CompactAnalysis, ReportsItsFailures) {
  fs::path path = file({{"1", "10", "15", "", "a"}});
  std::string source = path_text(resolved_path(path));
  // The file does not exist either, so this also shows that the limit is checked before the file
  // is opened.
  EXPECT_EQ(message(dir / "missing.csv", std::nan("")),
            "Limiting magnitude must be a finite number.");
  EXPECT_EQ(message(path, 5.0), "No valid Known Objects records have Mag <= 5 in: " + source);
  // The limit is printed in short form: 5.0 as "5" and this one with an exponent.
  EXPECT_EQ(message(path, -1000000),
            "No valid Known Objects records have Mag <= -1e+06 in: " + source);
  write_file(dir / "nospeed.csv", "PA,Mag\n1,2\n");
  EXPECT_EQ(message(dir / "nospeed.csv", 22.5), "Required CSV column is missing: speed");
}

// The window reads the rows once and asks again for each limit the user picks.
TEST_F(CompactAnalysis, RowsReadOnceAnswerAsTheFileDoes) {
  const std::vector<ObjectRow> objects = {{"0.512", "350.5", "17.3", "", "Eros"},
                                          {"1.234", "5.2", "17.9", "", "2001 AB"},
                                          {"0.800", "20.0", "18.4", "", ""},
                                          {"abc", "10", "18.0", "", "X"}};
  fs::path path = file(objects);
  KnownObjectRows rows = read_known_object_rows(path);
  EXPECT_EQ(rows.rows.size(), 3u);  // the unusable record is not kept
  for (double limit : {18.0, 18.4, 30.0}) {
    SCOPED_TRACE(limit);
    // Written again on each pass, since the pass before removed it.
    std::string from_file =
        json_text(to_json(analyze_limiting_magnitude(file(objects), limit)), JsonLayout::compact);
    fs::remove(path);  // the kept rows need no file
    EXPECT_EQ(json_text(to_json(analyze_limiting_magnitude(rows, limit)), JsonLayout::compact),
              from_file);
  }
  try {
    // Brighter than the brightest row, 17.3, so nothing is left. The file is gone by now, and the
    // message still names it from the path kept with the rows.
    analyze_limiting_magnitude(rows, 17.0);
    ADD_FAILURE() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_EQ(std::string(error.what()), "No valid Known Objects records have Mag <= 17 in: " +
                                             path_text(resolved_path(path)));
  }
  EXPECT_THROW(analyze_limiting_magnitude(rows, INFINITY), InvalidInputError);
}

}  // namespace
}  // namespace orbilane
