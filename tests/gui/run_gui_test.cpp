// The window's start-up: its arguments and the self-test, run as a user's CI
// runs it, through the real program.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "gui_test_support.hpp"
#include "orbilane/executable_path.hpp"
#include "run_gui.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane::gui::testing {
namespace {

using ::testing::HasSubstr;

// Reads in binary so that the comparisons see the exact bytes, line ends included. A file that
// cannot be opened gives an empty string, not an error, so callers that need the file must notice
// the empty text themselves.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProgramRun {
  // Stays -1 for a program that did not exit by itself, for example one ended by a signal, so it
  // cannot be mistaken for a real exit status.
  int status = -1;
  std::string err;
};

// Runs the program in `cwd` with the arguments, standard error captured.
ProgramRun run_program(const std::vector<std::string>& arguments, const fs::path& cwd) {
  // The capture file lies in the program's own working folder and is removed again before
  // returning; a test that lists this folder afterwards relies on that.
  fs::path err_file = cwd / ".stderr.txt";
  std::vector<std::string> words = {ORBILANE_EXECUTABLE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings inside `words`, so `words` must not grow or change from here
  // until execv has used them.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Only the child changes folder, so the test process keeps its own working folder. The child
    // leaves through _exit, which skips the exit handlers and buffered output it inherited from
    // the test process. Status 126 means the folder could not be entered, 127 that the program
    // could not be started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 2 stays open across execv, so what the program writes to standard error lands in
    // the file.
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProgramRun run;
  // WEXITSTATUS has a meaning only after a normal exit, so anything else is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = read_all(err_file);
  fs::remove(err_file);
  return run;
}

// The ordered JSON type keeps the keys as they stand in the file. A missing report reads as empty
// text, on which parse throws, so the calling test fails.
nlohmann::ordered_json read_report(const fs::path& path) {
  return nlohmann::ordered_json::parse(read_all(path));
}

TEST(SelfTest, PassesOnTheReferenceFolderAndCreatesTheReportFolders) {
  TempFolder temp;
  // Neither "reports" nor "ci" exists yet, so the program has to create both before it can write.
  fs::path report = temp.path() / "reports" / "ci" / "smoke.json";
  ProgramRun run = run_program({"--gui-smoke-test", "--folder", path_text(reference_folder()),
                                "--smoke-report", path_text(report)},
                               temp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_all(report);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);
  // Collected in file order, so the comparison fixes the order of the keys as well as their names.
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "objects", "ranges", "table_rows", "source",
                                            "theme", "window"}));
  EXPECT_EQ(json["status"], "PASS");
  EXPECT_EQ(json["objects"], 21);
  EXPECT_EQ(json["ranges"], 7);
  EXPECT_EQ(json["table_rows"], 7);
  EXPECT_EQ(json["source"], path_text(reference_folder() / "known_objects.csv"));
  EXPECT_TRUE(json["theme"].is_string());
  ASSERT_EQ(json["window"].size(), 2u);
  EXPECT_GT(json["window"][0].get<int>(), 100);
  EXPECT_GT(json["window"][1].get<int>(), 100);
  // Parsing would hide the layout, so the raw text is checked for the line breaks and the indent
  // of two spaces.
  EXPECT_THAT(text, HasSubstr("{\n  \"status\": \"PASS\",\n  \"objects\": 21,\n"));
}

TEST(SelfTest, FailsOnUnexpectedResultsAndMissingInput) {
  std::vector<std::string> lines = reference_lines();
  // The cases below edit these lines and count on this make-up; if the reference data changes,
  // stop here and not with a misleading failure later.
  ASSERT_EQ(lines.size(), 23u);  // header, 21 valid objects, one skipped row
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::function<std::string(const fs::path&)> message;
  };
  const Case cases[] = {
      {"20 objects",
       [&](const fs::path& folder) {
         std::vector<std::string> fewer = lines;
         // Index 0 is the header, so this drops the first data row and leaves 20 objects instead
         // of 21.
         fewer.erase(fewer.begin() + 1);
         write_lines(folder / "known_objects.csv", fewer);
       },
       [](const fs::path&) { return std::string("Unexpected GUI analysis result."); }},
      {"6 limits",
       [&](const fs::path& folder) {
         // The three objects of the faintest class move one class brighter.
         std::vector<std::string> merged = lines;
         for (auto& line : merged) {
           // Both strings have four characters and the decimals stay: ",20.4" becomes ",19.4". The
           // count of objects remains 21 while the ranges fall from 7 to 6, so this case fails on
           // the ranges alone.
           auto at = line.find(",20.");
           if (at != std::string::npos) line.replace(at, 4, ",19.");
         }
         write_lines(folder / "known_objects.csv", merged);
       },
       [](const fs::path&) { return std::string("Unexpected GUI analysis result."); }},
      {"fits without csv",
       [](const fs::path& folder) {
         write_file(folder / "a.fits", orbilane::testing::solved_header());
         // The second file ends in .fit, so the expected count of 2 holds only if both endings are
         // recognised.
         write_file(folder / "b.fit", orbilane::testing::solved_header());
       },
       [](const fs::path&) {
         return std::string(
             "No Known Objects CSV was found; 2 FITS files require confirmed Tycho analysis.");
       }},
      {"no csv", [](const fs::path& folder) { fs::create_directories(folder); },
       [](const fs::path& folder) {
         return "No Known Objects CSV with Speed, PA, and Mag was found in: " + path_text(folder);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    fs::path folder = temp.path() / "data";
    c.prepare(folder);
    fs::path report = temp.path() / "out.json";
    ProgramRun run = run_program(
        {"--gui-smoke-test", "--folder", path_text(folder), "--smoke-report", path_text(report)},
        temp.path());
    EXPECT_EQ(run.status, 1) << run.err;
    // The whole text is compared, with indent, key order and final line break. The message goes in
    // unescaped, so the folder path must hold no character that JSON would escape.
    EXPECT_EQ(read_all(report),
              "{\n  \"status\": \"FAIL\",\n  \"error\": \"" + c.message(folder) + "\"\n}\n");
  }
}

TEST(SelfTest, NonAsciiSourcePathIsWrittenWithEscapes) {
  TempFolder temp;
  fs::path folder = temp.path() / path_from_text("Nacht_Ü_天体");
  fs::create_directories(folder);
  fs::copy_file(reference_folder() / "known_objects.csv", folder / "known_objects.csv");
  fs::path report = temp.path() / "out.json";
  ProgramRun run = run_program(
      {"--gui-smoke-test", "--folder", path_text(folder), "--smoke-report", path_text(report)},
      temp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_all(report);
  // Ü is U+00DC, 天 is U+5929 and 体 is U+4F53; the hex digits are expected in lower case.
  EXPECT_THAT(text, HasSubstr("Nacht_\\u00dc_\\u5929\\u4f53"));
  // The unsigned type matters: where char is signed, a byte of 0x80 or more would be negative and
  // pass this check.
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  // Parsing turns the escapes back, which shows that the path survived them unharmed.
  EXPECT_EQ(read_report(report)["source"], path_text(folder / "known_objects.csv"));
}

TEST(SelfTest, WithoutFolderUsesTheWorkingFolderAndWithoutReportWritesNothing) {
  TempFolder temp;
  fs::copy_file(reference_folder() / "known_objects.csv", temp.path() / "known_objects.csv");
  ProgramRun run = run_program({"--gui-smoke-test"}, temp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(temp.path())) entries.push_back(entry.path());
  // The CSV is the sole entry allowed, so a report written under some default name would show up
  // here.
  EXPECT_EQ(entries, (std::vector<fs::path>{temp.path() / "known_objects.csv"}));

  fs::remove(temp.path() / "known_objects.csv");
  // "--fold=." is a shortened --folder, resolved in the child's working folder. Status 1 and not 2
  // shows that the argument was accepted and the analysis then failed for want of a CSV.
  EXPECT_EQ(run_program({"--gui-smoke-test", "--fold=."}, temp.path()).status, 1);
}

// --analyze (what Orbilane.exe FOLDER becomes) analyses the folder once the
// window is up; the self-test then checks that analysis, whatever it found.
TEST(SelfTest, AnalyzeAtStartLoadsTheFolderThatTheSelfTestChecks) {
  TempFolder temp;
  const fs::path folder = temp.path() / "Feld Nr 7 – Ähre";
  fs::create_directories(folder);
  fs::copy_file(reference_folder() / "known_objects.csv", folder / "known_objects.csv");
  const fs::path empty = temp.path() / "empty";
  fs::create_directories(empty);
  const fs::path report = temp.path() / "out.json";
  ProgramRun run = run_program({"--folder", path_text(folder), "--analyze", "--gui-smoke-test",
                                "--smoke-report", path_text(report)},
                               temp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_report(report)["status"], "PASS");
  EXPECT_EQ(read_report(report)["source"], path_text(folder / "known_objects.csv"));

  // The same report path is used again, so each run must replace the earlier report; a leftover
  // PASS has no "error" entry to match.
  run = run_program({"--folder", path_text(empty), "--analyze", "--gui-smoke-test",
                     "--smoke-report", path_text(report)},
                    temp.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(
      read_report(report)["error"],
      "Error: No Known Objects CSV with Speed, PA, and Mag was found in: " + path_text(empty));

  // A folder for Tycho: the question about it has nobody to answer, which
  // is no consent; the self-test ends with that error instead of waiting.
  const fs::path fits = temp.path() / "fits";
  fs::create_directories(fits);
  write_file(fits / "a.fits", orbilane::testing::solved_header());
  write_file(fits / "b.fit", orbilane::testing::solved_header());
  run = run_program({"--folder", path_text(fits), "--analyze", "--gui-smoke-test", "--smoke-report",
                     path_text(report)},
                    temp.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_report(report)["error"],
            "Error: No Known Objects CSV was found; 2 FITS files require confirmed Tycho "
            "analysis.");
}

TEST(SelfTest, AFailingReportWriteStillFailsAndCloses) {
  TempFolder temp;
  // A regular file stands where the report's parent folder would have to be, so the report cannot
  // be written. The folder holds no CSV either, so the self-test already has a failure to report.
  write_file(temp.path() / "blocker", "a file where a folder should be");
  ProgramRun run = run_program({"--gui-smoke-test", "--folder", path_text(temp.path()),
                                "--smoke-report", path_text(temp.path() / "blocker" / "r.json")},
                               temp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("unhandled error"));
}

TEST(WindowArguments, ArgumentErrorsEndWithStatusTwoBeforeAnyWindow) {
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{"--gui-smoke-test", "-h"}, "-h"},
      {{"--gui-smoke-test", "--folder"}, "--folder"},
      {{"--gui-smoke-test", "extra"}, "extra"},
      {{"--gui-smoke-test", "--help"}, "--help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::ostringstream err;
    // Set from on_started; if it stays false, run_gui returned before it got as far as that
    // callback.
    bool started = false;
    GuiRunOptions options;
    options.err = &err;
    options.on_started = [&](OrbilaneGUI&, TkInterp&) { started = true; };
    EXPECT_EQ(run_gui(c.arguments, options), 2);
    EXPECT_FALSE(started);
    EXPECT_THAT(err.str(), HasSubstr("usage:"));
    EXPECT_THAT(err.str(), HasSubstr("--smoke-report"));
    EXPECT_THAT(err.str(), HasSubstr("error"));
    EXPECT_THAT(err.str(), HasSubstr(c.reason));
  }
}

TEST(WindowArguments, PrefixesEqualsFormsAndTheLastValueWin) {
  ArgParser parser = build_parser();
  // Each option is shortened at least once: --gui-smoke stands for --gui-smoke-test and --smoke-r
  // for --smoke-report. The folder is given twice, first "a" and then "b", and the later value
  // counts.
  ArgParser::Outcome outcome =
      parser.parse({"--fold", "a", "--gui-smoke", "--folder=b", "--smoke-r=c.json"});
  ASSERT_EQ(outcome.action, ArgParser::Outcome::Action::run) << outcome.text;
  EXPECT_EQ(outcome.parsed.value("folder"), "b");
  EXPECT_EQ(outcome.parsed.value("smoke-report"), "c.json");
  EXPECT_TRUE(outcome.parsed.has("gui-smoke-test"));
}

// Started from a menu the working folder is the program's own, which holds
// no data: the field then starts empty; any other working folder is shown.
TEST(WindowStart, TheFolderFieldStartsEmptyInTheProgramsOwnFolder) {
  TempFolder temp;
  // The working folder belongs to the whole process, so it is put back after each run; otherwise
  // later tests would start in a temporary folder that is gone.
  const fs::path before = fs::current_path();
  // run_gui runs inside the test process here, so the program's own folder is that of the test
  // executable.
  for (const fs::path& working : {executable_path().parent_path(), temp.path()}) {
    SCOPED_TRACE(path_text(working));
    fs::current_path(working);
    // Remains without a value if on_started is never called, which then equals neither expected
    // text, not even the empty one.
    std::optional<std::string> shown;
    GuiRunOptions options;
    options.make_desktop = [](TkInterp&) { return std::make_unique<FakeDesktop>(); };
    options.on_started = [&](OrbilaneGUI&, TkInterp& root) {
      shown = root.call({".input.folder", "get"}).text();
      // Destroying the window waits until the event loop is idle, so the callback can return
      // first; run_gui then ends by itself.
      root.eval_script("after idle {destroy .}");
    };
    EXPECT_EQ(run_gui({}, options), 0);
    fs::current_path(before);
    // The current folder reads back with symbolic links resolved, so the temporary path is made
    // canonical before comparing.
    EXPECT_EQ(shown, working == temp.path() ? path_text(fs::canonical(working)) : "");
  }
}

TEST(WindowStart, ClosingBeforeTheSelfTestStepMeansNoReportAndStatusZero) {
  // A slow start (a loaded machine) lets the close and the step fall due in
  // the same pass of the event loop; the close must still win.
  for (auto start_delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(400)}) {
    SCOPED_TRACE(start_delay.count());
    TempFolder temp;
    fs::path report = temp.path() / "never.json";
    GuiRunOptions options;
    options.make_desktop = [](TkInterp&) { return std::make_unique<FakeDesktop>(); };
    options.on_started = [start_delay](OrbilaneGUI&, TkInterp& root) {
      root.eval_script("after 20 {destroy .}");
      // Sleeping here blocks the thread that runs the event loop. With 400 ms the close, due after
      // 20 ms, is long overdue when events are handled again; with 0 ms it falls due in the normal
      // way.
      std::this_thread::sleep_for(start_delay);
    };
    EXPECT_EQ(run_gui({"--gui-smoke-test", "--folder", path_text(reference_folder()),
                       "--smoke-report", path_text(report)},
                      options),
              0);
    EXPECT_FALSE(fs::exists(report));
  }
}

}  // namespace
}  // namespace orbilane::gui::testing
