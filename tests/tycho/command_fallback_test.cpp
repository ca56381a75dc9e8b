// The console command's FITS fallback, end to end through the built program
// and the fake Tycho.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::solved_header;
using testing::TempFolder;
using testing::write_bytes;

// Gives each test its own folder of five images with a solved header, and an output path beside
// it. The paths are members so that a test can point them elsewhere before it runs the command.
class CommandFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    data = temp / "images";
    output = temp / "results";
    // The names cover three extensions and upper case. Expected messages further down say "5 FITS
    // files", so a change in their number must be made there too.
    for (const char* name : {"m01.fits", "m02.fits", "m03.fit", "m04.fts", "m05.FITS"}) {
      write_bytes(data / name, solved_header());
    }
  }

  // The behaviour travels in the environment because the command, not the test, starts the fake
  // Tycho; the test can give that program no arguments of its own.
  testing::ProcessResult run(std::vector<std::string> arguments, const std::string& behaviour) {
    return testing::run_program(ORBILANE_EXECUTABLE, arguments,
                                {"FAKE_TYCHO_BEHAVIOUR=" + behaviour});
  }

  // Reads from the current value of output. An empty result means that no report was written,
  // while malformed JSON makes parse throw and so fails the test.
  std::optional<json> report() const {
    const fs::path path = output / "tycho_mode18_status.json";
    if (!fs::exists(path)) return std::nullopt;
    return json::parse(read_bytes(path));
  }

  TempFolder temp;
  fs::path data;
  fs::path output;
};

TEST_F(CommandFallback, TychoMakesTheCsvThatIsThenAnalysed) {
  const auto result = run({data.string(), "--output-dir", output.string(), "--analyze-with-tycho",
                           "--tycho-path", FAKE_TYCHO},
                          "csv_bom");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string source = (output / "known_objects_runtime.csv").string();
  const std::string nl(testing::LINE_END);
  // A search with rfind from position 0 can match only at the very start, so this checks a prefix
  // and leaves the text after "Objects: 3; " open.
  EXPECT_EQ(result.out.rfind("Source: " + source + nl +
                                 "Tycho mode 18: first image loaded from 5 FITS files; 3 Known "
                                 "Objects rows" +
                                 nl + "Objects: 3; ",
                             0),
            0u)
      << result.out;
  // Ends the test when there is no report, since the lines below dereference it.
  ASSERT_TRUE(report());
  EXPECT_EQ((*report())["success"], true);
  EXPECT_EQ((*report())["window_mode"], "minimized");
  EXPECT_EQ((*report())["reference_image"], (data / "m01.fits").string());
}

#ifndef _WIN32
// Folder names that are not UTF-8 (possible on Linux) reach Tycho as their
// own bytes, and its report, a text file, shows them as U+FFFD.
TEST_F(CommandFallback, FolderNamesThatAreNotUtf8ReachTychoAsTheyAre) {
  const fs::path images = temp / "images\xFE";
  fs::rename(data, images);
  // report() reads from this member, so it must follow the new folder. The data member still holds
  // the old name after the rename, which is why images is passed to the command.
  output = temp / "results\xFF";
  const auto result = run({images.string(), "--output-dir", output.string(), "--analyze-with-tycho",
                           "--tycho-path", FAKE_TYCHO},
                          "csv");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_regular_file(output / "known_objects_runtime.csv"));
  ASSERT_TRUE(report());  // parses: valid UTF-8
  EXPECT_EQ((*report())["success"], true);
  // The expected text is put together by hand, because the path's own string holds the byte FF
  // where the report has U+FFFD.
  EXPECT_EQ((*report())["output_csv"],
            temp.path().string() + "/results\uFFFD/known_objects_runtime.csv");
  EXPECT_EQ((*report())["reference_image"], temp.path().string() + "/images\uFFFD/m01.fits");
}
#endif

// Status 2 covers the cases where Tycho never starts: no switch, no executable or a time-out of
// zero. Status 4 covers a Tycho run that times out, fails or exports no rows. A missing executable
// still leaves a report, while a time-out of zero ends the command before one is written.
TEST_F(CommandFallback, FailuresEndWithTheirStatusAndKeepAnExistingCsv) {
  write_bytes(data / "m01.fits", solved_header());
  const struct {
    std::string name;
    std::vector<std::string> options;
    std::string behaviour;
    int status;
    std::string error;  // the message after "error: "; empty: only the status
    bool report_written;
  } cases[] = {
      {"without the switch",
       {},
       "csv",
       2,
       "No Known Objects CSV was found, but 5 FITS files are present. Use --analyze-with-tycho to "
       "run the separate Tycho mode-18 analysis.",
       false},
      {"time-out",
       {"--analyze-with-tycho", "--tycho-path", FAKE_TYCHO, "--tycho-timeout", "1"},
       "sleep",
       4,
       "Tycho mode 18 timed out after 1 seconds.",
       true},
      {"Tycho fails",
       {"--analyze-with-tycho", "--tycho-path", FAKE_TYCHO},
       "exit1_blank",
       4,
       "Tycho mode 18 exited with code 1.",
       true},
      {"header only",
       {"--analyze-with-tycho", "--tycho-path", FAKE_TYCHO},
       "header_only",
       4,
       "Tycho Known Objects CSV contains no object rows.",
       true},
      {"missing Tycho",
       {"--analyze-with-tycho", "--tycho-path", (temp / "none.exe").string()},
       "csv",
       2,
       "Tycho executable was not found: " + (temp / "none.exe").string(),
       true},
      {"time-out zero",
       {"--analyze-with-tycho", "--tycho-path", FAKE_TYCHO, "--tycho-timeout", "0"},
       "csv",
       2,
       "Tycho timeout must be greater than zero.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the report of the case before, which would otherwise make the check of report_written
    // pass or fail wrongly.
    fs::remove_all(output);
    // This file lies in the output folder, and the first case shows that it is not taken as input:
    // the command still says that no CSV was found.
    write_bytes(output / "known_objects_runtime.csv", "kept\r\n");
    std::vector<std::string> arguments = {data.string(), "--output-dir", output.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto result = run(arguments, c.behaviour);
    EXPECT_EQ(result.status, c.status);
    // The whole error output is compared, so any extra line fails the case.
    EXPECT_EQ(result.err, "error: " + c.error + std::string(testing::LINE_END));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(report().has_value(), c.report_written);
    EXPECT_EQ(read_bytes(output / "known_objects_runtime.csv"), "kept\r\n");
    // No entry whose name starts with a dot may stay behind in the output folder after a failure.
    for (const auto& entry : fs::directory_iterator(output)) {
      EXPECT_EQ(entry.path().filename().string()[0] == '.', false) << entry.path();
    }
  }
}

TEST_F(CommandFallback, UnsolvedFirstImageEndsWithStatusThree) {
  // Only the first image loses its solution; the other four stay solved, so the test shows that
  // the first one decides. The header holds B_ORDER 2, and the message names the value it lacks,
  // 3.
  write_bytes(data / "m01.fits", solved_header({{"B_ORDER", "2"}}));
  const auto result = run({data.string(), "--output-dir", output.string(), "--analyze-with-tycho",
                           "--tycho-maximized", "--tycho-path", FAKE_TYCHO},
                          "csv");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "error: The first image is not plate-solved (Tycho shows 'Solved: No'): m01.fits. "
            "Missing: B_ORDER=3. Tycho analysis was not started. Plate-solve and align the dataset "
            "first." +
                std::string(testing::LINE_END));
  ASSERT_TRUE(report());
  EXPECT_EQ((*report())["plate_solved"], false);
  // The window option is recorded although Tycho was not started.
  EXPECT_EQ((*report())["window_mode"], "maximized");
  // A null process id in the report agrees with the message that no Tycho was started.
  EXPECT_EQ((*report())["export_process_id"], nullptr);
}

// The folder is empty, so even with the switch the command has no images to hand to Tycho. It ends
// with status 2 and leaves neither a report nor a CSV in the folder it searched.
TEST_F(CommandFallback, FolderWithoutImagesKeepsTheSearchFailure) {
  fs::create_directories(temp / "plain");
  const auto result =
      run({(temp / "plain").string(), "--analyze-with-tycho", "--tycho-path", FAKE_TYCHO}, "csv");
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(fs::exists(temp / "plain" / "tycho_mode18_status.json"));
  EXPECT_FALSE(fs::exists(temp / "plain" / "known_objects_runtime.csv"));
}

}  // namespace
}  // namespace orbilane
