/*
 * Runs the whole command inside the test process, through command_main with string streams in
 * place of the terminal. The fixture prepares a folder with one usable CSV, and the tests check
 * the exit status and what went to each stream. Failures of the input give one error line, whereas
 * usage errors print the usage first.
 */
#include "orbilane/command.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::ObjectRow;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Each call gets fresh streams, so the captured text belongs to that call alone.
CommandRun run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  int status = command_main(arguments, out, err);
  return {status, out.str(), err.str()};
}

// GoogleTest makes a new fixture for every test, so files written by one test are not seen by the
// next.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "known_objects.csv", tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"},
                                                     {"1.234", "5.2", "17.9", "", "2001 AB"},
                                                     {"0.800", "20.0", "18.4", "", ""}}));
  }
  // The folder text below is initialized from this member, which therefore has to be declared
  // first.
  TempDir dir;
  std::string folder = path_text(resolved_path(dir.path()));
  // A name in the folder as messages spell it, with the platform's separator.
  std::string in_folder(const char* name) const {
    return path_text(resolved_path(dir.path()) / name);
  }
};

TEST_F(Command, PrintsTheSummary) {
  CommandRun result = run({folder, "--limit-magnitude", "22.123456", "--no-website"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Source: " + in_folder("known_objects.csv") +
                                     "\n"
                                     "Objects: 3; cumulative limits: 2\n"
                                     "Compact limiting magnitude: 22.1235\n"))
      << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(Command, QuietPrintsNothing) {
  CommandRun result = run({"--quiet", folder});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
}

TEST_F(Command, MapsFailuresToOneLineAndAStatus) {
  // Headers alone are enough: the choice between two files fails before any record matters.
  write_file(dir / "two/a.csv", std::string(testing::TYCHO_HEADER));
  write_file(dir / "two/b.csv", std::string(testing::TYCHO_HEADER));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  // The parser lets "nan" through, so the refusal comes from the command itself. A limit of 5 lies
  // below the lowest magnitude, 17.3, and leaves no record. Paths are given with a slash but
  // reported with the platform's separator. The last case shows that --quiet does not hide errors.
  const Case cases[] = {
      {{folder + "/missing"},
       2,
       "error: Input folder does not exist: " + in_folder("missing") + "\n"},
      {{folder, "--limit-magnitude", "nan"},
       2,
       "error: Limiting magnitude must be a finite number.\n"},
      {{folder, "--limit-magnitude", "5"},
       2,
       "error: No valid Known Objects records have Mag <= 5 in: " + in_folder("known_objects.csv") +
           "\n"},
      {{folder + "/two"},
       2,
       "error: Multiple Known Objects CSV files were found (a.csv, b.csv). Use --input to select "
       "one.\n"},
      {{folder, "--input", "nothing.csv", "--quiet"},
       2,
       "error: Input CSV does not exist: " + in_folder("nothing.csv") + "\n"},
  };
  for (const auto& c : cases) {
    CommandRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(Command, UsageErrorsAndInformation) {
  CommandRun usage = run({folder, "--formats", "pdf"});
  EXPECT_EQ(usage.status, 2);
  const std::string program(CLI_PROGRAM_NAME);
  EXPECT_TRUE(usage.err.starts_with("usage: " + program + " "));
  EXPECT_NE(usage.err.find(program + ": error: argument --formats: invalid choice: 'pdf'"),
            std::string::npos);
  // Found by fuzzing: a value that is not UTF-8 ended the program.
  for (const char* value : {"\xDF", "1\xC0\xB3"}) {
    CommandRun bad = run({folder, "--limit-magnitude", value});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(program + ": error: argument --limit-magnitude: invalid float value"),
              std::string::npos)
        << bad.err;
  }
  CommandRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Orbilane 1.4.1\n");
  // Help goes to standard output with status 0 even though an unknown option follows.
  CommandRun help = run({"--help", "--bogus"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: "));
}

}  // namespace
}  // namespace orbilane
