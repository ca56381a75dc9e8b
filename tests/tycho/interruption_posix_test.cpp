// Interrupting the console command, through the built program. During a
// Tycho run (the fake Tycho starts a child of its own and writes its CSV
// before it sleeps): whatever ends the run, no process of the tree and no
// temporary remains, the destination stays as it was, and the report says
// what happened. While the CSV is read or the result files are written: an
// interruption leaves the old files and no temporary and ends the command
// soon, a kill leaves only whole files, and a run that lacks its page
// resources changes nothing at all.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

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

// The command, started in the background with its error output in a file.
pid_t start_command(const std::vector<std::string>& arguments, const fs::path& error_file,
                    const std::vector<std::string>& environment) {
  const testing::ExecArguments argv(ORBILANE_EXECUTABLE, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(error, STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    for (const auto& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    ::execv(argv.program(), argv.argv());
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
    // Killed outright, the command cleans nothing up itself; the guard
    // between it and Tycho still ends Tycho's whole tree.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_TRUE(testing::process_ends(tree->child, 10s)) << "Tycho's child outlived the command";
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
                         [](const auto& test) { return std::string(test.param.name); });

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

// --- Writing the result files -----------------------------------------------

// A Known Objects CSV of `rows` invented objects, large enough that writing
// its six formats and the page takes a while. All are faint, as most
// objects of a deep field are: the cumulative designation lists stay near
// the number of objects.
std::string large_known_objects(std::size_t rows) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string csv = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n";
  csv.reserve(rows * 72);
  char line[160];
  for (std::size_t item = 1; item <= rows; ++item) {
    std::snprintf(line, sizeof line,
                  "%zu,%.4f,%.2f,%.2f,%.3f,%zu,%u A%zu,%.1f,%.1f,10 0 0,20 0 0\r\n", item,
                  0.05 + 2.0 * unit(random), 360.0 * unit(random), 22.0 + 0.9 * unit(random),
                  1.1 + 2.5 * unit(random), 1000 + item, 2000 + static_cast<unsigned>(item % 26),
                  item, 4096.0 * unit(random), 4096.0 * unit(random));
    csv += line;
  }
  return csv;
}

const std::string SMALL_CSV =
    "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n"
    "1,0.40,90.0,17.5,2.00,99,Earlier,1,1,1,1\r\n"
    "2,0.55,120.0,19.5,2.10,,2020 AB,2,2,2,2\r\n";

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    contents[entry.path().filename().string()] =
        entry.is_regular_file() ? read_bytes(entry.path()) : std::string("(not a file)");
  }
  return contents;
}

// Waits until `reached` holds while the command runs; false when the
// command ends first or the limit passes.
bool wait_for(pid_t command, std::chrono::seconds limit, const std::function<bool()>& reached) {
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;) {
    if (reached()) return true;
    if (::waitpid(command, nullptr, WNOHANG) == command) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits until the run keeps a temporary in the folder: it is writing.
bool wait_for_temporary(const fs::path& folder, pid_t command, std::chrono::seconds limit) {
  return wait_for(command, limit, [&] {
    for (const std::string& name : testing::temporaries_in(folder)) {
      if (name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
  });
}

// The bytes a process has read with read() so far: the command reads its
// CSV so, a piece at a time, and little else before it.
std::uint64_t bytes_read(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Waits until the command has read `count` bytes.
bool wait_for_reading(pid_t command, std::uint64_t count, std::chrono::seconds limit) {
  return wait_for(command, limit, [&] { return bytes_read(command) >= count; });
}

// Enough objects that writing takes a while: a sanitizer's build of the
// program is several times slower, so fewer do there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t LARGE_INPUT_ROWS = 200'000;
#else
constexpr std::size_t LARGE_INPUT_ROWS = 1'000'000;
#endif

// The folder holds a whole earlier bundle of every format and the page; the
// input now holds many objects.
class InterruptedWrite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    large_csv = new std::string(large_known_objects(LARGE_INPUT_ROWS));
  }
  static void TearDownTestSuite() {
    delete large_csv;
    large_csv = nullptr;
  }

  void SetUp() override {
    write_bytes(data / "known_objects.csv", SMALL_CSV);
    const auto first = testing::run_program(ORBILANE_EXECUTABLE, arguments());
    ASSERT_EQ(first.status, 0) << first.err;
    previous = folder_contents(output);
    ASSERT_GE(previous.size(), 13u) << "six formats, their compact forms and the page";
    write_bytes(data / "known_objects.csv", *large_csv);
  }

  std::vector<std::string> arguments() const {
    return {data.string(), "--output-dir", output.string(), "--formats", "json",   "txt",
            "csv",         "xml",          "ods",           "xls",       "--quiet"};
  }

  static std::string* large_csv;
  TempFolder temp;
  fs::path data = temp / "images";
  fs::path output = temp / "results";
  fs::path errors = temp / "errors.txt";
  std::map<std::string, std::string> previous;
};

std::string* InterruptedWrite::large_csv = nullptr;

struct WriteInterruptionCase {
  const char* name;
  int signal_number;
  bool while_writing;  // else once the first pieces of the input are read
  bool night = false;  // the folder as the one field of a --recursive run
};

constexpr std::string_view READ_INTERRUPTED =
    "error: Reading the CSV was interrupted; no result file was changed.\n";
constexpr std::string_view WRITE_INTERRUPTED =
    "error: Writing the result files was interrupted; no result file was changed.\n";

class InterruptedWriteBySignal : public InterruptedWrite,
                                 public ::testing::WithParamInterface<WriteInterruptionCase> {};

TEST_P(InterruptedWriteBySignal, LeavesTheOldFilesAndNoTemporary) {
  const auto& test_case = GetParam();
  std::vector<std::string> words = arguments();
  if (test_case.night) words.push_back("--recursive");
  const pid_t command = start_command(words, errors, {});
  if (test_case.while_writing) {
    ASSERT_TRUE(wait_for_temporary(output, command, 120s))
        << "the run never began to write: " << read_bytes(errors);
  } else {
    ASSERT_TRUE(wait_for_reading(command, 2 << 20, 120s))
        << "the run never read its input: " << read_bytes(errors);
  }
  ::kill(command, test_case.signal_number);

  const std::optional<int> status = wait_status(command, 60s);
  ASSERT_TRUE(status) << "the command did not end";
  // Ended by the same signal, so a shell sees the interruption.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == test_case.signal_number) << *status;
  // Nothing of the run is left, without waiting for a later run's clean-up.
  EXPECT_EQ(folder_contents(output), previous);
  if (test_case.night) {
    // No summary either: the night did not end.
    EXPECT_EQ(read_bytes(errors),
              "error: The night was interrupted; the fields it had not finished were left as "
              "they were.\n");
  } else {
    EXPECT_EQ(read_bytes(errors), test_case.while_writing ? WRITE_INTERRUPTED : READ_INTERRUPTED);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedWriteBySignal,
    ::testing::Values(WriteInterruptionCase{"sigint_while_writing", SIGINT, true},
                      WriteInterruptionCase{"sigterm_while_writing", SIGTERM, true},
                      WriteInterruptionCase{"sighup_while_writing", SIGHUP, true},
                      WriteInterruptionCase{"sigterm_while_reading", SIGTERM, false},
                      WriteInterruptionCase{"sigint_while_a_night_writes", SIGINT, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The command ends soon after the signal wherever it is: each long step
// looks at the stop as it goes. The bound is generous for a loaded machine;
// the figure itself is measured by bench/stop_latency.py.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto STOP_BOUND = 6s;
#else
constexpr auto STOP_BOUND = 2s;
#endif

TEST_F(InterruptedWrite, EndsSoonAfterTheSignalAtAnyStep) {
  const std::uint64_t input_size = large_csv->size();
  // The size of the temporary of one of the run's files; 0 when there is none.
  const auto temporary_size = [&](std::string_view file_name) -> std::uintmax_t {
    const std::string prefix = "." + std::string(file_name) + ".tmp-";
    for (const std::string& name : testing::temporaries_in(output)) {
      std::error_code ignored;
      if (name.starts_with(prefix)) return fs::file_size(output / name, ignored);
    }
    return 0;
  };
  const struct {
    const char* name;
    std::function<bool(pid_t)> reached;
    std::vector<std::string> lines;  // the one printed is one of these
  } moments[] = {
      {"the read begins",
       [](pid_t command) { return wait_for_reading(command, 2 << 20, 120s); },
       {std::string(READ_INTERRUPTED)}},
      // The analyses follow the read; the write may have begun by the signal.
      {"the read ends",
       [&](pid_t command) { return wait_for_reading(command, input_size, 120s); },
       {std::string(READ_INTERRUPTED), std::string(WRITE_INTERRUPTED)}},
      {"the write begins",
       [&](pid_t command) { return wait_for_temporary(output, command, 120s); },
       {std::string(WRITE_INTERRUPTED)}},
      // The XML is written quickly; the spreadsheet after it is built whole
      // in memory before a byte of it is written.
      {"the spreadsheet is built",
       [&](pid_t command) {
         return wait_for(command, 120s, [&] { return temporary_size("orbilane_minmax.xml") > 0; });
       },
       {std::string(WRITE_INTERRUPTED)}},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.name);
    const pid_t command = start_command(arguments(), errors, {});
    ASSERT_TRUE(moment.reached(command)) << "the run ended first: " << read_bytes(errors);
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(command, SIGINT);
    const std::optional<int> status = wait_status(command, 60s);
    const auto latency = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status) << "the command did not end";
    EXPECT_LT(latency, STOP_BOUND)
        << std::chrono::duration_cast<std::chrono::milliseconds>(latency).count() << " ms";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_EQ(folder_contents(output), previous);
    EXPECT_THAT(read_bytes(errors), ::testing::AnyOfArray(moment.lines));
  }
}

// A run killed outright cannot clean up: its files are each the old one or
// the whole new one, and the next run removes what the dead run left.
TEST_F(InterruptedWrite, KilledWhileWritingLeavesOnlyWholeFiles) {
  const pid_t command = start_command(arguments(), errors, {});
  ASSERT_TRUE(wait_for_temporary(output, command, 120s))
      << "the run never began to write: " << read_bytes(errors);
  ::kill(command, SIGKILL);
  ASSERT_TRUE(wait_status(command, 60s));
  const auto after_kill = folder_contents(output);
  ASSERT_FALSE(testing::temporaries_in(output).empty()) << "killed before it began to write";

  const auto next = testing::run_program(ORBILANE_EXECUTABLE, arguments());
  ASSERT_EQ(next.status, 0) << next.err;
  const auto renewed = folder_contents(output);
  EXPECT_EQ(testing::temporaries_in(output), std::vector<std::string>{});
  ASSERT_EQ(renewed.size(), previous.size());
  for (const auto& [name, bytes] : renewed) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(previous.count(name));
    EXPECT_NE(bytes, previous.at(name)) << "the second run wrote the new result";
    ASSERT_TRUE(after_kill.count(name)) << "a result file went missing";
    const std::string& killed = after_kill.at(name);
    EXPECT_TRUE(killed == previous.at(name) || killed == bytes)
        << "a partial or mixed file of " << killed.size() << " bytes";
  }
}

// Everything the page needs is read before the first file is begun: a
// broken resource folder leaves the data folder, the output folder here,
// byte for byte as it was.
TEST(MissingResources, LeaveTheFolderUntouched) {
  const fs::path source = ORBILANE_SOURCE_DIR;
  const struct {
    const char* name;
    std::function<void(const fs::path& resources)> damage;
  } cases[] = {
      {"no resource folder",
       [](const fs::path& resources) {
         fs::remove_all(resources / "web_template");
         fs::remove_all(resources / "assets");
       }},
      {"no page script",
       [](const fs::path& resources) { fs::remove(resources / "web_template" / "app.js"); }},
      {"template that is not UTF-8",
       [](const fs::path& resources) {
         write_bytes(resources / "web_template" / "index.html", "<html>\xff</html>");
       }},
      {"logo that is a folder",
       [](const fs::path& resources) {
         fs::remove(resources / "assets" / "logo.svg");
         fs::create_directories(resources / "assets" / "logo.svg");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    fs::copy_file(ORBILANE_EXECUTABLE, bin / "orbilane");
    fs::copy(source / "web_template", bin / "web_template", fs::copy_options::recursive);
    fs::copy(source / "assets", bin / "assets", fs::copy_options::recursive);
    const fs::path data = temp / "field";
    write_bytes(data / "known_objects.csv", SMALL_CSV);
    // The previous results are whole files of another run.
    ASSERT_EQ(testing::run_program(bin / "orbilane", {data.string(), "--quiet"}).status, 0);
    write_bytes(data / "known_objects.csv",
                SMALL_CSV + "3,0.70,150.0,18.0,2.20,,2021 CD,3,3,3,3\r\n");
    const auto before = folder_contents(data);
    c.damage(bin);

    const auto result = testing::run_program(
        bin / "orbilane", {data.string(), "--formats", "json", "txt", "csv", "xml", "ods", "xls"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder_contents(data), before);
  }
}

}  // namespace
}  // namespace orbilane
