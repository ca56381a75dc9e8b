// Child processes on POSIX systems, and the neutral results of the
// Windows-only services.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <thread>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_process.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Runs a script through the shell and hands back shared ownership, so that a test can pass the
// process on to another thread.
std::shared_ptr<ChildProcess> shell(const std::string& script, bool capture_output = false) {
  ProcessOptions options;
  options.capture_output = capture_output;
  return ChildProcess::start({"/bin/sh", "-c", script}, options);
}

// Without capture_output, standard output is dropped and the outcome's field stays empty, while
// error output is collected regardless.
TEST(ChildProcess, ReportsExitStatusAndErrorOutputAndDiscardsOutput) {
  const auto process = shell("echo to-output; printf 'problem\\n' >&2; exit 3");
  const ProcessOutcome outcome = process->wait(10s);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 3);
  EXPECT_EQ(outcome.error_output, "problem\n");
  EXPECT_EQ(outcome.output, "");
  EXPECT_TRUE(process->has_ended());
}

TEST(ChildProcess, CapturesOutputWhenAsked) {
  const auto process = shell("echo out; echo err >&2", true);
  // No limit is given, so the wait lasts until the process ends.
  const ProcessOutcome outcome = process->wait(std::nullopt);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "out\n");
  EXPECT_EQ(outcome.error_output, "err\n");
}

TEST(ChildProcess, PassesEachArgumentUnchangedWithoutAShell) {
  const std::vector<std::string> arguments = {"two words", "$HOME", "'quoted'", "a;b", "", "*"};
  // The final "sh" becomes $0, so "$@" starts with the first tested argument. printf repeats its
  // format for each one, and the brackets make the empty argument visible as [].
  std::vector<std::string> command = {"/bin/sh", "-c", "printf '[%s]' \"$@\" >&2", "sh"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProcessOutcome outcome = ChildProcess::start(command, {})->wait(10s);
  EXPECT_EQ(outcome.error_output, "[two words][$HOME]['quoted'][a;b][][*]");
}

TEST(ChildProcess, ReadsMoreErrorOutputThanAPipeHoldsWhileWaiting) {
  // 2 MiB to standard error before the end: a waiter that does not read
  // meanwhile would never see the process end.
  const auto process = shell("head -c 2097152 /dev/zero >&2; exit 0");
  const ProcessOutcome outcome = process->wait(20s);
  // Stops here on a timeout, since the checks below would then say nothing about the reading.
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.error_output.size(), 2097152u);
}

TEST(ChildProcess, EndsTheProcessWhenTheLimitPasses) {
  // The shell's own child keeps the error pipe open after the shell is
  // ended; the output is discarded then, so nothing waits for that pipe.
  const auto process = shell("echo started >&2; sleep 30");
  const auto before = Clock::now();
  const ProcessOutcome outcome = process->wait(300ms);
  const auto elapsed = Clock::now() - before;
  EXPECT_TRUE(outcome.timed_out);
  // A process ended for passing the limit reports no status, unlike one ended through terminate()
  // below.
  EXPECT_EQ(outcome.exit_status, std::nullopt);
  EXPECT_TRUE(process->has_ended());
  // The lower bound shows that the wait did not give up early. The upper one is far below the 30
  // seconds of the sleep, so nothing waited for that child.
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 10s);
}

TEST(ChildProcess, HasEndedAnswersWithoutWaitingFromAnotherThread) {
  const auto process = shell("sleep 0.3");
  EXPECT_FALSE(process->has_ended());
  // The lambda copies the shared pointer, so the process object outlives the keeper's use of it
  // while this thread waits on the same object.
  std::thread keeper([process] { _keep_process_window_mode(*process, "minimized"); });
  const ProcessOutcome outcome = process->wait(10s);
  keeper.join();  // the keeper returns once the process has ended
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_TRUE(process->has_ended());
}

TEST(ChildProcess, TerminateEndsARunningProcess) {
  // Started directly rather than through the shell, so the signal reaches the sleep itself and no
  // child is left behind.
  const auto process = ChildProcess::start({"sleep", "30"}, {});
  process->terminate();
  const ProcessOutcome outcome = process->wait(10s);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, -9);  // ended by SIGKILL
}

// A program that cannot be found fails in start() itself, not later as an exit status, and the
// message names the path.
TEST(ChildProcess, MissingProgramIsNotFound) {
  testing::TempFolder folder;
  const std::string program = (folder / "no-such-program").string();
  try {
    ChildProcess::start({program, "18"}, {});
    ADD_FAILURE() << "started a missing program";
  } catch (const NotFoundError& error) {
    EXPECT_NE(std::string(error.what()).find(program), std::string::npos);
  }
}

TEST(WindowsServices, GiveNeutralResultsElsewhere) {
  EXPECT_EQ(_creation_flags(), 0u);
  EXPECT_EQ(_startup_info("maximized"), std::nullopt);
  EXPECT_TRUE(_existing_tycho_pids().empty());
  EXPECT_EQ(_count_tycho_crashes(1234, current_local_time()), 0);
  // There is nothing to compare; the call just has to return.
  _set_visible_process_windows(1234, "maximized");
}

TEST(NameCurrentThread, KeepsAsMuchOfTheNameAsLinuxAllows) {
  std::string name;
  // A thread of its own keeps the test runner's name unchanged, and join() makes the write to name
  // complete before it is read.
  std::thread([&name] {
    name_current_thread("TychoWindowMode-4120");
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  }).join();
  // Linux allows 16 bytes with the terminating zero, so 15 characters remain: "TychoWindowMode"
  // fits exactly and "-4120" is cut.
  EXPECT_EQ(name, "TychoWindowMode");
}

TEST(CopyFileWithTimes, KeepsBytesPermissionsAndTimes) {
  testing::TempFolder folder;
  const fs::path source = folder / "frame.fits";
  // The explicit length keeps the bytes from the embedded zero onward, where a plain C string
  // would end.
  testing::write_bytes(source, std::string("SIMPLE  =                    T\0\x01", 33));
  // Access time first, then modification time; they differ so that a swap would show.
  const timespec times[2] = {{1000000000, 250000000}, {1200000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);

  const fs::path copy = folder / "staging" / "frame.fits";
  fs::create_directory(folder / "staging");
  copy_file_with_times(source, copy);
  struct stat copied {};
  // Taken before the copy is read, because reading may move its access time.
  ASSERT_EQ(stat(copy.c_str(), &copied), 0);
  EXPECT_EQ(testing::read_bytes(copy), testing::read_bytes(source));
  // The mask drops the file type bits; 0440 is read for owner and group, as set on the source.
  EXPECT_EQ(copied.st_mode & 07777, 0440u);
  EXPECT_EQ(copied.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 500000000);
  EXPECT_THROW(copy_file_with_times(source, copy), FileSystemError);  // never overwrites
}

TEST(CurrentLocalTime, AgreesWithTheSystemClock) {
  const ZonedTime time = current_local_time();
  // std::tm counts years from 1900 and months from 0.
  std::tm broken{};
  broken.tm_year = time.year - 1900;
  broken.tm_mon = time.month - 1;
  broken.tm_mday = time.day;
  broken.tm_hour = time.hour;
  broken.tm_min = time.minute;
  broken.tm_sec = time.second;
  // timegm takes the local fields as if they were UTC, so the offset is subtracted: 21:04 at +60
  // minutes is 20:04 UTC.
  const auto utc_seconds = timegm(&broken) - time.utc_offset_minutes * 60;
  // The two clock readings are taken one after the other, so a second may pass between them.
  EXPECT_LE(std::abs(utc_seconds - std::time(nullptr)), 2);
}

}  // namespace
}  // namespace orbilane
