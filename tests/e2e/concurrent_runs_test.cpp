// Two runs of the built program writing one output folder at the same
// moment: whichever renames last, the folder ends with one run's files only.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::ProcessResult;
using testing::run_program;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path PROGRAM = ORBILANE_EXECUTABLE;

// Under Wine every start of a program costs about a second.
#ifdef _WIN32
constexpr int ROUNDS = 10;
#else
constexpr int ROUNDS = 25;
#endif

// A field whose every result file differs from the other field's: the
// speeds and angles are shifted by `shift`.
std::string field_csv(double shift) {
  std::vector<testing::ObjectRow> rows;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({std::to_string(0.2 + shift + (i % 97) * 0.05),
                    std::to_string(10 + shift * 10 + (i % 180)),
                    std::to_string(15 + (i % 90) * 0.1), std::to_string(1000 + i),
                    "Object " + std::to_string(i)});
  }
  return testing::tycho_csv(rows);
}

// The files of a folder by name, without the run's time stamps (also where
// the page embeds the JSON as an escaped string).
std::map<std::string, std::string> results_in(const fs::path& folder) {
  static const std::regex stamp(R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)re");
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        std::regex_replace(testing::read_file(entry.path()), stamp, "T");
  }
  return files;
}

std::vector<std::string> arguments_for(const fs::path& field, const fs::path& out) {
  return {field.string(), "--output-dir", out.string(), "--formats", "json",
          "txt",          "csv",          "xml",        "--quiet"};
}

TEST(ConcurrentRuns, OneOutputFolderEndsWithOneRunsFiles) {
  TempDir temp;
  const fs::path fields[] = {temp / "field_a", temp / "field_b"};
  testing::write_file(fields[0] / "known_objects.csv", field_csv(0));
  testing::write_file(fields[1] / "known_objects.csv", field_csv(3));
  // What each run writes alone.
  std::map<std::string, std::string> alone[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path out = temp / ("alone_" + std::to_string(k));
    const ProcessResult run = run_program(PROGRAM, arguments_for(fields[k], out));
    ASSERT_EQ(run.status, 0) << run.err;
    alone[k] = results_in(out);
  }
  ASSERT_EQ(alone[0].size(), 9u);  // four formats, their short forms and the page

  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = temp / "shared";
    ProcessResult runs[2];
    {
      std::jthread first([&] { runs[0] = run_program(PROGRAM, arguments_for(fields[0], out)); });
      runs[1] = run_program(PROGRAM, arguments_for(fields[1], out));
    }
    ASSERT_EQ(runs[0].status, 0) << runs[0].err;
    ASSERT_EQ(runs[1].status, 0) << runs[1].err;
    const std::map<std::string, std::string> found = results_in(out);
    // No lock file or temporary stays, and every file is one run's.
    ASSERT_EQ(found.size(), alone[0].size());
    std::vector<std::string> of_run[2];
    for (const auto& [name, bytes] : found) {
      ASSERT_TRUE(alone[0].contains(name)) << name;
      if (bytes == alone[0].at(name)) {
        of_run[0].push_back(name);
      } else {
        ASSERT_TRUE(bytes == alone[1].at(name)) << name << " is neither run's";
        of_run[1].push_back(name);
      }
    }
    EXPECT_TRUE(of_run[0].empty() || of_run[1].empty())
        << "files of the first run: " << ::testing::PrintToString(of_run[0])
        << "; of the second: " << ::testing::PrintToString(of_run[1]);
  }
}

}  // namespace
}  // namespace orbilane
