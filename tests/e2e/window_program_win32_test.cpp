// The two Windows programs as Explorer and a console start them: Orbilane.exe
// given a folder (dropped on it, "Open with") opens the window on that folder
// and analyses it instead of running the console command; OrbilaneCLI.exe
// answers /? with its help.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orbilane/path_text.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::read_file;
using testing::run_program;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path CONSOLE_PROGRAM = ORBILANE_EXECUTABLE;
const fs::path WINDOW_PROGRAM = ORBILANE_WINDOW_EXECUTABLE;
const fs::path REFERENCE_CSV =
    fs::absolute(fs::path(ORBILANE_TEST_FIXTURES) / "gui_reference" / "known_objects.csv");

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

TEST(WindowProgram, AFolderArgumentOpensTheWindowOnItAndAnalysesIt) {
  TempDir temp;
  const fs::path folder = temp / "Feld Nr 7 – Ähre";
  fs::create_directories(folder);
  fs::copy_file(REFERENCE_CSV, folder / "known_objects.csv");
  const fs::path report = temp / "report.json";
  // The self-test checks what the window loaded at start, then closes it.
  auto run = run_program(
      WINDOW_PROGRAM, {path_text(folder), "--gui-smoke-test", "--smoke-report", path_text(report)});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(json["status"], "PASS");
  EXPECT_EQ(json["objects"], 21);
  EXPECT_EQ(json["source"], path_text(folder / "known_objects.csv"));
  // The console command would have written its result files there.
  EXPECT_EQ(entries(folder), std::vector<fs::path>{folder / "known_objects.csv"});
}

TEST(WindowProgram, AFolderWithoutDataFailsInTheWindowNotSilently) {
  TempDir temp;
  const fs::path folder = temp / "leer";
  fs::create_directories(folder);
  const fs::path report = temp / "report.json";
  auto run = run_program(
      WINDOW_PROGRAM, {path_text(folder), "--gui-smoke-test", "--smoke-report", path_text(report)});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto json = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(json["status"], "FAIL");
  EXPECT_EQ(json["error"], "Error: No Known Objects CSV with Speed, PA, and Mag was found in: " +
                               path_text(folder));
  EXPECT_TRUE(entries(folder).empty());
}

TEST(ConsoleProgram, SlashQuestionMarkPrintsTheHelp) {
  auto help = run_program(CONSOLE_PROGRAM, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  ASSERT_NE(help.out.find("usage:"), std::string::npos) << help.out;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/?"}, std::vector<std::string>{"examples", "/?"}}) {
    auto run = run_program(CONSOLE_PROGRAM, arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, help.out);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace orbilane
