// Ctrl+C in the console during a Tycho run on Windows, through the built
// program and the fake Tycho, which starts a child of its own and writes its
// CSV before it sleeps: the run ends Tycho's processes, removes its
// temporaries, leaves the destination as it was and reports the
// interruption; the program ends with the Ctrl+C exit status.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "tycho/tree_watch.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

using testing::PREVIOUS_CSV;

fs::path beside_this_program(const char* name) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / name;
}

TEST(ConsoleInterruption, CtrlCEndsTheRunAndLeavesNothingBehind) {
  TempFolder temp;
  const fs::path data = temp / "images";
  const fs::path output = temp / "results";
  const fs::path pids = temp / "pids.txt";
  for (const char* name : {"m01.fits", "m02.fits"}) {
    write_bytes(data / name, testing::solved_header());
  }
  write_bytes(output / "known_objects_runtime.csv", PREVIOUS_CSV);

  // console_interrupt starts the command in a console of its own and
  // presses Ctrl+C there once the fake Tycho's tree is running.
  const auto run = testing::run_program(
      beside_this_program("console_interrupt.exe"),
      {ORBILANE_EXECUTABLE, data.string(), "--output-dir", output.string(), "--analyze-with-tycho",
       "--tycho-path", FAKE_TYCHO, "--tycho-timeout", "120"},
      {"FAKE_TYCHO_BEHAVIOUR=tree_sleep", "FAKE_TYCHO_PIDS=" + pids.string()});
  const std::optional<testing::FakeTree> tree = testing::wait_for_tree(pids, 1s);
  const testing::TreeCleanup cleanup{tree};
  ASSERT_NE(run.status, 90) << "the fake Tycho never started its tree: " << run.err;
  ASSERT_NE(run.status, 91) << "the command did not end after Ctrl+C: " << run.err;
  ASSERT_TRUE(tree);

  EXPECT_EQ(static_cast<DWORD>(run.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << run.err;
  EXPECT_EQ(run.err, "error: Tycho mode 18 was interrupted." + std::string(testing::LINE_END));
  EXPECT_TRUE(testing::process_ends(tree->tycho, 10s)) << "Tycho outlived the command";
  EXPECT_TRUE(testing::process_ends(tree->child, 10s)) << "Tycho's child outlived the run";
  EXPECT_EQ(testing::temporaries_in(output), std::vector<std::string>{});
  EXPECT_EQ(read_bytes(output / "known_objects_runtime.csv"), PREVIOUS_CSV);
  const json report = json::parse(read_bytes(output / "tycho_mode18_status.json"));
  EXPECT_EQ(report["success"], false);
  EXPECT_EQ(report["error"], "Tycho mode 18 was interrupted.");
}

}  // namespace
}  // namespace orbilane
