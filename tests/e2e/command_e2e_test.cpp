// The built program, run as a user runs it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <nlohmann/json.hpp>

#include "orbilane/csv_input.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::ObjectRow;
using testing::run_program;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;
namespace fs = std::filesystem;

// Runs the built executable as a separate process and judges it by what a caller can see: exit
// status, standard output, standard error and files on disk. Apart from the sample run, tests that
// need input write small CSV files into a temporary folder and pass that folder as an argument.
// Message wording and the stream it goes to are compared, so changing either breaks these tests.
// Bad input must end with status 2, and a recursive run carries on past a failed field but still
// ends with 2.
const fs::path PROGRAM = ORBILANE_EXECUTABLE;

TEST(Program, AnalysesTheSampleFolder) {
  TempDir out;
  auto result = run_program(PROGRAM, {std::string(ORBILANE_SOURCE_DIR) + "/examples",
                                      "--output-dir", (out / "results").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Source: "), std::string::npos);
  // Line ends on both sides pin a whole line: 22.5 followed by another digit would not match.
  const std::string nl(testing::LINE_END);
  EXPECT_NE(result.out.find(nl + "Objects: 320; cumulative limits: "), std::string::npos);
  EXPECT_NE(result.out.find(nl + "Compact limiting magnitude: 22.5" + nl), std::string::npos);
  EXPECT_EQ(result.err, "");
}

TEST(Program, NoArgumentsOpenTheWindowFrontEnd) {
  // --bogus makes the parser fail and print its usage, whose options tell the two parsers apart:
  // --smoke-report belongs to the window, --output-dir to the command.
  auto smoke = run_program(PROGRAM, {"some-folder", "--gui-smoke-test", "--bogus"}, {"DISPLAY="});
  // The command's parser never sees these arguments: the window's own refuses them.
  EXPECT_NE(smoke.err.find("[--smoke-report REPORT]"), std::string::npos) << smoke.err;
  EXPECT_EQ(smoke.err.find("--output-dir"), std::string::npos) << smoke.err;
#ifndef _WIN32
  // Without a display the window cannot open and says so, which is all this needs.
  // Windows has no such state: there the window opens and waits for its user.
  auto result = run_program(PROGRAM, {}, {"DISPLAY="});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.err.find("usage: "), std::string::npos);
#endif
}

// The usage and help name the program as its file is named: orbilane on
// Linux, OrbilaneCLI.exe on Windows.
TEST(Program, UsageAndHelpNameTheProgramAsItIsCalled) {
  const std::string name = PROGRAM.filename().string();
  // No folder of this name is created here; the complaint must be about --formats, so the
  // arguments are checked before the folder is looked for.
  const auto usage = run_program(PROGRAM, {"folder", "--formats", "pdf"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.starts_with("usage: " + name + " [-h] ")) << usage.err;
  // A bare \n also matches where lines end in \r\n, since the name follows the \n either way.
  EXPECT_NE(usage.err.find("\n" + name + ": error: argument --formats"), std::string::npos)
      << usage.err;
  const auto help = run_program(PROGRAM, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: " + name + " [-h] ")) << help.out;
}

// Every bad input gives one clear line on standard error and status 2.
TEST(Program, TurnsBadInputIntoOneErrorLine) {
  struct Case {
    const char* name;
    std::string bytes;  // of known_objects.csv in the folder
    std::vector<std::string> extra;
    std::string expected;  // the error line, after "error: ", up to the path
  };
  const std::string header(testing::TYCHO_HEADER);
  // The offset counts from zero over the whole file: the header's bytes, then 13 for
  // "1,1,1,15,1,,M", which puts it on the \xFC itself.
  const std::string bad_byte =
      "CSV is not valid UTF-8 (byte " + std::to_string(header.size() + 13) + "): ";
  // Two messages divide the later cases. A file whose first line lacks the needed columns is not
  // taken for a Known Objects CSV at all; one with the right header but no usable row has no valid
  // records. 1e308 still fits a double and 1e400 does not, yet both rows must be refused.
  const Case cases[] = {
      {"invalid UTF-8", header + "1,1,1,15,1,,M\xFCller,1,1,1,1\r\n", {}, bad_byte},
      {"invalid UTF-8, named",
       header + "1,1,1,15,1,,M\xFCller,1,1,1,1\r\n",
       {"--input", "known_objects.csv"},
       bad_byte},
      {"over-long field",
       header + "1,1,1,15,1,," + std::string(200000, 'x') + ",1,1,1,1\r\n",
       {},
       "CSV field longer than 131072 characters: "},
      {"empty file", "", {}, "No Known Objects CSV with Speed, PA, and Mag was found in: "},
      {"blank first line",
       "\r\n" + header,
       {},
       "No Known Objects CSV with Speed, PA, and Mag was found in: "},
      {"missing columns",
       "Item,Speed,Number\r\n1,2,3\r\n",
       {},
       "No Known Objects CSV with Speed, PA, and Mag was found in: "},
      {"no usable row",
       header + "1,fast,1,15,1,,a,1,1,1,1\r\n",
       {},
       "No valid Known Objects records were found in: "},
      {"huge and tiny numbers only",
       header + "1,1e308,1,15,1,,a,1,1,1,1\r\n2,1,1,1e400,1,,b,1,1,1,1\r\n",
       {},
       "No valid Known Objects records were found in: "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "known_objects.csv", c.bytes);
    std::vector<std::string> arguments = {dir.path().string(), "--output-dir",
                                          (dir / "out").string()};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    auto result = run_program(PROGRAM, arguments);
    EXPECT_EQ(result.status, 2) << c.name;
    // Only the start is compared, because the message goes on with a path inside this case's
    // temporary folder.
    EXPECT_TRUE(result.err.starts_with("error: " + c.expected)) << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.name << ": nothing may be written";
  }
}

// A Known Objects CSV whose header has Speed, PA and Mag but which does not
// read whole is an error that names it, wherever it stands: never passed
// over for another file, never reported as missing, never dropped from a
// night.
TEST(Program, ADamagedKnownObjectsCsvIsAnErrorThatNamesIt) {
  const std::string header(testing::TYCHO_HEADER);
  const std::string good = tycho_csv({{"1", "10", "15", "", "Good"}});
  // The long field is one character over the limit, the shortest that must fail. The message
  // spells out 131072, so changing the constant alone breaks this test.
  const std::string damages[][2] = {
      {header + "1,1,1,15,1,,M\xFCller,1,1,1,1\r\n",
       "CSV is not valid UTF-8 (byte " + std::to_string(header.size() + 13) + "): "},
      {header + "1,1,1,15,1,," + std::string(MAX_CSV_FIELD_CODE_POINTS + 1, 'x') + ",1,1,1,1\r\n",
       "CSV field longer than 131072 characters: "},
  };
  struct Case {
    const char* name;
    const char* damaged;  // in the field "f"
    // Sound files, with paths from the root that include the field's folder, unlike `damaged`.
    std::vector<std::pair<std::string, std::string>> others;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"preferred, an older file beside it",
       "known_objects_runtime.csv",
       {{"f/known_objects.csv", good}},
       {}},
      {"listed, alone", "field.csv", {}, {}},
      {"named", "list.txt", {{"f/known_objects.csv", good}}, {"--input", "list.txt"}},
      {"in a night",
       "known_objects_runtime.csv",
       {{"f/known_objects.csv", good}, {"g/known_objects.csv", good}},
       {"--recursive"}},
  };
  for (const auto& [bytes, message] : damages) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + message);
      TempDir dir;
      // Whole messages are compared, path included, so every path below is built from this one
      // spelling of the root.
      const fs::path root = resolved_path(dir.path());
      write_file(root / "f" / c.damaged, bytes);
      for (const auto& [name, other] : c.others) write_file(root / path_from_text(name), other);
      // Only options that are exactly --recursive count as a night. Such a run starts at the root,
      // above f and g; the others start in f itself.
      const bool night = c.options == std::vector<std::string>{"--recursive"};
      std::vector<std::string> arguments = {path_text(night ? root : root / "f"), "--output-dir",
                                            path_text(root / "out")};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      const auto result = run_program(PROGRAM, arguments);
      const std::string error = message + path_text(root / "f" / c.damaged);
      // This holds for the night too: one failed field is enough for status 2, although g is
      // analysed.
      EXPECT_EQ(result.status, 2);
      if (!night) {
        EXPECT_EQ(result.err, "error: " + error + std::string(testing::LINE_END));
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(root / "out"));
        continue;
      }
      // The night lists the field as failed with that error; the others go on.
      const std::string nl(testing::LINE_END);
      EXPECT_NE(result.out.find("Failed: f: " + error + nl), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("Fields: 2; analysed: 1; failed: 1; need Tycho: 0" + nl),
                std::string::npos)
          << result.out;
      const auto summary =
          nlohmann::json::parse(testing::read_file(root / "out" / "orbilane_night.json"));
      // Asserted rather than expected, since indexing a const JSON array past its end is
      // undefined.
      ASSERT_EQ(summary["fields"].size(), 2u);
      EXPECT_EQ(summary["fields"][0]["folder"], "f");
      EXPECT_EQ(summary["fields"][0]["status"], "failed");
      EXPECT_EQ(summary["fields"][0]["error"], error);
      // f also holds a sound known_objects.csv, so a result here would mean that the damaged file
      // had been passed over for it.
      EXPECT_FALSE(fs::exists(root / "out" / "f" / "orbilane_minmax.json"));
      EXPECT_TRUE(fs::exists(root / "out" / "g" / "orbilane_minmax.json"));
    }
  }
}

TEST(Program, ReadsNulBytesAndOddCellsAsData) {
  TempDir dir;
  std::string csv(testing::TYCHO_HEADER);
  // The explicit length of 33 counts the NUL and the \r\n; without it the string would end at the
  // NUL and the row would be cut off.
  csv += std::string("1,0.5,10,15,1,,nul\0name,1,1,1,1\r\n", 33);
  // This row has an underscore inside a quoted number, a cell of multi-byte characters and a comma
  // inside quotes. The expected count of 2 objects shows that neither row is dropped.
  csv += "2,\"1_0.0\",20,\xD9\xA1\xD9\xA6,1,,\"quoted, name\",1,1,1,1\r\n";
  write_file(dir / "known_objects.csv", csv);
  auto result = run_program(
      PROGRAM, {dir.path().string(), "--no-website", "--output-dir", (dir / "o").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Objects: 2; cumulative limits: 2"), std::string::npos) << result.out;
}

TEST(Program, RejectsFoldersWhereFilesBelong) {
  TempDir dir;
  // A folder with a CSV's name: something exists at that path, yet the program must report it as
  // missing because it is no file.
  fs::create_directories(dir / "sub.csv");
  auto named = run_program(PROGRAM, {dir.path().string(), "--input", "sub.csv"});
  EXPECT_EQ(named.status, 2);
  EXPECT_TRUE(named.err.starts_with("error: Input CSV does not exist: ")) << named.err;
  auto missing = run_program(PROGRAM, {(dir / "nowhere").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("error: Input folder does not exist: ")) << missing.err;
}

#ifndef _WIN32
// POSIX permissions: Windows has no "no access" mode bits.
TEST(Program, SkipsAnUnreadableCandidate) {
  TempDir dir;
  write_file(dir / "a.csv", tycho_csv({{"1", "10", "15", "", "a"}}));
  write_file(dir / "b.csv", tycho_csv({{"1", "10", "15", "", "b"}}));
  // Root ignores mode bits, so the run needs a command that is bound by them. This is settled
  // before b.csv is locked, so a skip leaves no permissions to restore.
  const auto command = testing::bound_by_file_modes(PROGRAM, {dir.path().string(), "--no-website"});
  if (!command) GTEST_SKIP() << "root cannot give up overriding file modes here";
  fs::permissions(dir / "b.csv", fs::perms::none);
  auto result = run_program(command->first, command->second);
  // Restored straight after the run, before any check.
  fs::permissions(dir / "b.csv", fs::perms::owner_all);
  EXPECT_EQ(result.status, 0) << result.err;
  // The readable file is the one analysed.
  EXPECT_NE(result.out.find("a.csv"), std::string::npos) << result.out;
  // Both files hold one equally valid row, so only the permissions can decide which is read; the
  // locked one must not even be mentioned on standard output.
  EXPECT_EQ(result.out.find("b.csv"), std::string::npos) << result.out;
}
#endif

}  // namespace
}  // namespace orbilane
