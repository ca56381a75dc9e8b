// Interrupting the console command during a Tycho run, through the built
// program and the fake Tycho, which starts a child of its own and writes its
// CSV before it sleeps: whatever ends the run, no process of the tree and no
// temporary remains, the destination stays as it was, and the report says
// what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

const std::string PREVIOUS_CSV =
    "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n"
    "1,0.40,90.0,17.5,2.00,99,Earlier,1,1,1,1\r\n";

// The command, started in the background with its error output in a file.
pid_t start_command(const std::vector<std::string>& arguments, const fs::path& error_file,
                    const std::vector<std::string>& environment) {
  std::vector<std::string> argv_text{ORBILANE_EXECUTABLE};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(error, STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    for (const auto& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The wait status of the command, or nothing when it outlives `limit`.
std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

struct InterruptionCase {
  const char* name;
  int signal_number;  // 0: the time limit ends the run
};

class CommandInterruption : public ::testing::TestWithParam<InterruptionCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"m01.fits", "m02.fits"}) {
      write_bytes(data / name, testing::solved_header());
    }
    write_bytes(output / "known_objects_runtime.csv", PREVIOUS_CSV);
  }

  std::vector<std::string> tycho_run_arguments(int timeout_seconds) const {
    return {data.string(),  "--output-dir", output.string(),   "--analyze-with-tycho",
            "--tycho-path", FAKE_TYCHO,     "--tycho-timeout", std::to_string(timeout_seconds)};
  }

  TempFolder temp;
  fs::path data = temp / "images";
  fs::path output = temp / "results";
  fs::path pids = temp / "pids.txt";
  fs::path errors = temp / "errors.txt";
};

TEST_P(CommandInterruption, LeavesNothingBehind) {
  const auto& test_case = GetParam();
  const pid_t command =
      start_command(tycho_run_arguments(test_case.signal_number == 0 ? 2 : 120), errors,
                    {"FAKE_TYCHO_BEHAVIOUR=tree_sleep", "FAKE_TYCHO_PIDS=" + pids.string()});
  const std::optional<testing::FakeTree> tree = testing::wait_for_tree(pids, 30s);
  const testing::TreeCleanup cleanup{tree};
  ASSERT_TRUE(tree) << "the fake Tycho never started its tree: " << read_bytes(errors);
  ASSERT_FALSE(testing::temporaries_in(output).empty()) << "the run keeps its temporaries there";
  if (test_case.signal_number != 0) ::kill(command, test_case.signal_number);

  const std::optional<int> status = wait_status(command, 30s);
  ASSERT_TRUE(status) << "the command did not end";
  EXPECT_TRUE(testing::process_ends(tree->tycho, 10s)) << "Tycho outlived the command";
  if (test_case.signal_number == SIGKILL) {
    // A process that Tycho started survives a command killed outright on
    // Linux; only Tycho itself is ended by the system then.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(fs::exists(output / "tycho_mode18_status.json"));
    // The next run that looks into the folder removes the dead run's
    // temporaries, and does not take its unchecked CSV as input.
    const auto next = testing::run_program(ORBILANE_EXECUTABLE, {output.string(), "--quiet"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(testing::temporaries_in(output), std::vector<std::string>{});
    EXPECT_EQ(read_bytes(output / "known_objects_runtime.csv"), PREVIOUS_CSV);
    return;
  }

  EXPECT_TRUE(testing::process_ends(tree->child, 10s)) << "Tycho's child outlived the run";
  EXPECT_EQ(testing::temporaries_in(output), std::vector<std::string>{});
  EXPECT_EQ(read_bytes(output / "known_objects_runtime.csv"), PREVIOUS_CSV);
  const json report = json::parse(read_bytes(output / "tycho_mode18_status.json"));
  EXPECT_EQ(report["success"], false);
  const std::string expected = test_case.signal_number == 0
                                   ? "Tycho mode 18 timed out after 2 seconds."
                                   : "Tycho mode 18 was interrupted.";
  EXPECT_EQ(report["error"], expected);
  EXPECT_EQ(read_bytes(errors), "error: " + expected + "\n");
  if (test_case.signal_number == 0) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 4) << *status;
  } else {
    // Ended by the same signal, so a shell sees the interruption.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == test_case.signal_number) << *status;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, CommandInterruption,
                         ::testing::Values(InterruptionCase{"time_out", 0},
                                           InterruptionCase{"sigterm", SIGTERM},
                                           InterruptionCase{"sigint", SIGINT},
                                           InterruptionCase{"sighup", SIGHUP},
                                           InterruptionCase{"sigkill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandInterruption, ChildHoldingTheErrorOutputDoesNotHoldUpTheRun) {
  const auto before = std::chrono::steady_clock::now();
  const auto result =
      testing::run_program(ORBILANE_EXECUTABLE, tycho_run_arguments(20),
                           {"FAKE_TYCHO_BEHAVIOUR=tree_exit", "FAKE_TYCHO_PIDS=" + pids.string()});
  const std::optional<testing::FakeTree> tree = testing::wait_for_tree(pids, 1s);
  const testing::TreeCleanup cleanup{tree};
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(testing::process_ends(tree->child, 10s)) << "Tycho's child outlived the run";
  EXPECT_EQ(testing::temporaries_in(output), std::vector<std::string>{});
}

}  // namespace
}  // namespace orbilane
