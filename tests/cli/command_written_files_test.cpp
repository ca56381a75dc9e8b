#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "orbilane/command.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

// The summary ends with one line per written file: the full bundle's keys,
// then the compact bundle's, each format once at the place of its first
// mention.
TEST(CommandWrittenFiles, ListedUpperCasedInWritingOrder) {
  testing::TempDir temp;
  const fs::path data = fs::canonical(temp.path());
  testing::write_file(data / "known_objects.csv",
                      testing::tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"},
                                          {"1.234", "5.2", "17.9", "", "2001 AB"}}));
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      command_main({path_text(data), "--formats", "csv", "json", "csv", "--no-website"}, out, err);
  EXPECT_EQ(status, 0) << err.str();
  const std::string d = path_text(data / "");  // ends with the platform's separator
  EXPECT_EQ(out.str(), "Source: " + d +
                           "known_objects.csv\n"
                           "Objects: 2; cumulative limits: 1\n"
                           "Compact limiting magnitude: 22.5\n"
                           "CSV: " +
                           d +
                           "orbilane_minmax.csv\n"
                           "JSON: " +
                           d +
                           "orbilane_minmax.json\n"
                           "SHORT_CSV: " +
                           d +
                           "orbilane_minmax_short.csv\n"
                           "SHORT_JSON: " +
                           d + "orbilane_minmax_short.json\n");
  EXPECT_TRUE(fs::is_regular_file(data / "orbilane_minmax_short.json"));
  EXPECT_FALSE(fs::exists(data / "known_objects.html"));
}

// A failure while writing ends the run with the input-error status; files
// written before it stay.
TEST(CommandWrittenFiles, WriteFailureIsAnInputError) {
  testing::TempDir temp;
  const fs::path data = fs::canonical(temp.path());
  testing::write_file(data / "known_objects.csv",
                      testing::tycho_csv({{"0.5", "10", "17.3", "", "A"}}));
  fs::create_directories(data / "orbilane_minmax_short.txt");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(command_main({path_text(data), "--no-website"}, out, err), EXIT_INPUT_ERROR);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("error: ", 0), 0u) << err.str();
  // All or nothing: no file of the run took its place.
  EXPECT_FALSE(fs::exists(data / "orbilane_minmax.csv"));
  EXPECT_FALSE(fs::exists(data / "orbilane_minmax_short.json"));
}

}  // namespace
}  // namespace orbilane
