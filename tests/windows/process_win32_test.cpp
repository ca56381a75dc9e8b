// The Windows process layer against the real Win32 calls: starting a child
// without a console window and with the window mode's show command, its
// arguments, its error output, the time limit, the window keeper, the
// process listing, the crash query, and the file, environment, thread-name
// and clock services beside them. Built for Windows only; the helper
// programs it starts lie beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_process.hpp"

namespace orbilane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// u8string gives UTF-8 whatever the system's code page is. The char8_t units are copied one by one
// because the process layer takes its arguments as std::string.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The way back from utf8: the bytes are read as UTF-8, not in the system's code page, so a name
// written with escapes reaches the file system as the intended letters.
fs::path path_of(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A null module asks for the running test program itself, so the helpers are found beside it
// whatever the working folder is. One test changes the working folder, so a relative path would
// not do.
fs::path program_folder() {
  wchar_t name[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, name, MAX_PATH);
  return fs::path(std::wstring(name, length)).parent_path();
}

std::string helper(const char* name) { return utf8(program_folder() / name); }

// Binary mode keeps line ends as they were written. A file that is missing or cannot be opened
// gives an empty string, not an error; grandchild_id polls with that.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Splits each line at its first "=", so "show=7" becomes values["show"] = "7". The "arg=" lines
// are left out: they share one key, and in a map a later one would overwrite an earlier one.
// reported_arguments collects them in order instead.
std::map<std::string, std::string> report_values(const std::string& report) {
  std::map<std::string, std::string> values;
  for (const std::string& line : split_text_lines(report)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && line.compare(0, 4, "arg=") != 0) {
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return values;
}

// Cuts the four characters of "arg=" and keeps the rest untouched, so an argument that itself
// contains "=" survives and a bare "arg=" line stands for an empty argument. An argument with a
// line break inside could not be told from two lines, so tests must not pass one.
std::vector<std::string> reported_arguments(const std::string& report) {
  std::vector<std::string> arguments;
  for (const std::string& line : split_text_lines(report)) {
    if (line.compare(0, 4, "arg=") == 0) arguments.push_back(line.substr(4));
  }
  return arguments;
}

// Takes the flags and startup information from the functions under test rather than repeating
// their values here. capture_output stays at its default; a test that wants standard output sets
// it afterwards.
ProcessOptions tycho_options(std::string_view window_mode) {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.startup_info = _startup_info(window_mode);
  return options;
}

// A fresh folder under the temporary folder, removed again afterwards.
class ScratchFolder {
 public:
  // The process id keeps two test programs running at once apart, and the counter keeps apart the
  // folders made within one program.
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("orbilane-windows-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++));
    fs::create_directories(path_);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. Declare the
  // folder before the children and guards that use it: it is then destroyed after them.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Children inherit the environment when they start, so the variable must be set before
  // ChildProcess::start. The buffer holds the longest value Windows allows. A length of 0 covers
  // unset and empty alike: old_ then stays empty and the destructor removes the variable.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value deletes the variable, which is how one that had no old value is put back.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

std::wstring wide(std::string_view text) {
  const fs::path path = path_of(text);
  return path.wstring();
}

// --- Start: creation flags, startup information, arguments ---------------

struct WindowModeCase {
  // Passed on as the window mode and also used as the test's name, so it may hold only letters,
  // digits and underscores.
  const char* mode;
  // The value the child should find in its startup information. It also tells the window tests
  // which state to check: SW_MAXIMIZE means zoomed, otherwise iconic.
  int show_command;
};

class StartupByWindowMode : public ::testing::TestWithParam<WindowModeCase> {};

// The child prints the startup information it really received, so this checks what crossed the
// process boundary and not what was put into the options.
TEST_P(StartupByWindowMode, ChildGetsShowCommandAndNoConsoleWindow) {
  const auto& mode = GetParam();
  const ProcessOutcome outcome =
      ChildProcess::start({helper("child_helper.exe"), "report"}, tycho_options(mode.mode))
          ->wait(30s);
  ASSERT_FALSE(outcome.timed_out);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.error_output;
  const auto values = report_values(outcome.error_output);
  ASSERT_TRUE(values.count("flags")) << outcome.error_output;
  // Tested as one bit, since the child may be started with further flags beside this one.
  EXPECT_NE(std::stoul(values.at("flags")) & STARTF_USESHOWWINDOW, 0u);
  EXPECT_EQ(std::stoi(values.at("show")), mode.show_command);
  EXPECT_EQ(values.at("console_window"), "0");
}

// Gives this process a console with a window, which a child started without
// CREATE_NO_WINDOW would share. Our standard handles stay as they were.
bool has_console_window() {
  if (::GetConsoleWindow() != nullptr) return true;
  // AllocConsole points the three standard handles at the new console. They are saved before the
  // old console goes and put back afterwards, or the test's own output would end up in the new
  // window.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  const bool made = ::AllocConsole();
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, error);
  // A console can exist without a window, so success of AllocConsole alone does not prove that
  // there is one to share.
  return made && ::GetConsoleWindow() != nullptr;
}

TEST(ChildProcessStart, CreateNoWindowKeepsAConsoleProgramWithoutAConsoleWindow) {
  if (!has_console_window()) GTEST_SKIP() << "no console window can be made here";
  // Starts the reporting child with the given flags and no startup information. The map's
  // operator[] gives an empty string when the report lacks the value, so a child that failed
  // matches neither "0" nor "1".
  const auto console_window = [](std::uint32_t creation_flags) {
    ProcessOptions options;
    options.creation_flags = creation_flags;
    const ProcessOutcome outcome =
        ChildProcess::start({helper("child_helper.exe"), "report"}, options)->wait(30s);
    return report_values(outcome.error_output)["console_window"];
  };
  // Without the flag the child shares our console and its window.
  EXPECT_EQ(console_window(0), "1");
  // This "0" means something only because the run before it gave "1": it shows that there was a
  // window to share and that the flag kept the child from it.
  EXPECT_EQ(console_window(_creation_flags()), "0");
}

// Where the test above reads the startup information, this one checks its effect: the helper's
// first main window must already be minimized or maximized, with no keeper running.
TEST_P(StartupByWindowMode, GuiProgramOpensItsMainWindowInTheMode) {
  const auto& mode = GetParam();
  const auto child = ChildProcess::start({helper("window_helper.exe")}, tycho_options(mode.mode));
  HWND main = nullptr;
  for (const auto until = Clock::now() + 20s; !main && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    // FindWindowW searches the whole desktop and may return a window of another helper process, so
    // the owner's id is compared with the child's. Visibility is awaited too, because before the
    // window is shown its state says nothing about the mode.
    HWND found = ::FindWindowW(L"OrbilaneKeeperTest", L"Orbilane test main");
    DWORD owner = 0;
    if (found) ::GetWindowThreadProcessId(found, &owner);
    if (owner == child->id() && ::IsWindowVisible(found)) main = found;
  }
  ASSERT_NE(main, nullptr) << "the window never appeared";
  if (mode.show_command == SW_MAXIMIZE) {
    EXPECT_TRUE(::IsZoomed(main));
  } else {
    EXPECT_TRUE(::IsIconic(main));
  }
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(child->wait(20s).exit_status, 0);
}

// Runs each of the two tests of this fixture in both modes, four tests altogether.
INSTANTIATE_TEST_SUITE_P(Modes, StartupByWindowMode,
                         ::testing::Values(WindowModeCase{"minimized", SW_SHOWMINNOACTIVE},
                                           WindowModeCase{"maximized", SW_MAXIMIZE}),
                         [](const auto& test) { return std::string(test.param.mode); });

// Each argument strains one rule of the command line. "ends in backslash\" has spaces and must be
// quoted, so its last backslash has to be doubled or it would escape the closing quote and swallow
// the next argument. Two backslashes before a quote must become five: each doubled, plus one for
// the quote itself. The empty argument vanishes unless it is written as a pair of quotes.
TEST(ChildProcessStart, ArgumentsArriveAsTheChildsRuntimeParsesThem) {
  const std::vector<std::string> arguments = {
      "18",
      "C:\\Program Files\\Tycho Daten\\st\xC3\xA4ging \xCE\xA9 folder",
      "C:\\Users\\J\xC3\xB8rgen\\\xE6\x97\xA5\xE6\x9C\xAC known objects.csv",
      "ends in backslash\\",
      "C:\\plain\\ends\\",
      "quote \" inside",
      "back\\\\\"slash quote",
      "",
      "tab\there",
      "\xF0\x9F\x94\xAD outside the basic plane",
  };
  std::vector<std::string> command = {helper("child_helper.exe"), "report"};
  // The helper reports from its second argument on, so the list sent and the list reported start
  // at the same element.
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProcessOutcome outcome =
      ChildProcess::start(command, tycho_options("minimized"))->wait(30s);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.error_output;
  // Comparing whole lists also catches an argument that was split, joined, lost or moved.
  EXPECT_EQ(reported_arguments(outcome.error_output), arguments);
}

TEST(ChildProcessStart, FakeTychoGetsItsThreePathsIntact) {
  // Tycho's three arguments, with spaces and letters outside any ANSI code
  // page: the fake writes its CSV at the exact path it was given.
  ScratchFolder scratch;
  const fs::path staging = scratch.path() / path_of(".tycho mode18 \xC3\xA4\xC3\xB6 \xCE\xA9");
  fs::create_directories(staging);
  // The literal is split before "1.fits" because a hex escape takes as many hex digits as follow:
  // joined, the "1" would become part of \x96.
  std::ofstream(staging / path_of("image \xE2\x84\x96"
                                  "1.fits"))
      << "SIMPLE";
  const fs::path csv = scratch.path() / path_of("known objects \xE6\x98\x9F.csv");
  const fs::path record = scratch.path() / "arguments.txt";
  ScopedVariable record_variable(L"FAKE_TYCHO_RECORD", record.wstring());
  ScopedVariable behaviour(L"FAKE_TYCHO_BEHAVIOUR", L"csv");

  const std::vector<std::string> command = {helper("fake_tycho.exe"), "18", utf8(staging),
                                            utf8(csv)};
  const ProcessOutcome outcome =
      ChildProcess::start(command, tycho_options("minimized"))->wait(30s);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.error_output;
  // The fake records one argument per line. The paths must come back byte for byte as the UTF-8
  // that was passed in.
  EXPECT_EQ(read_file(record), "18\n" + utf8(staging) + "\n" + utf8(csv) + "\n");
  EXPECT_THAT(read_file(csv), ::testing::StartsWith("Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y"));
}

TEST(ChildProcessStart, ChildInheritsNoOtherInheritableHandle) {
  // An inheritable pipe of ours, open while a child starts: the child must
  // not get its write end, or a reader of that pipe would wait for the
  // child's end (as one run's error pipe would for another run's Tycho).
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
  // Started while both pipe ends are open and inheritable, and left sleeping for a minute, so it
  // is still alive when the pipe is probed below.
  const auto child = ChildProcess::start({helper("child_helper.exe"), "sleep", "60000"},
                                         tycho_options("minimized"));
  ::CloseHandle(write);
  DWORD available = 0;
  // Our own write end is closed by now. With no writer left, peeking at the empty pipe fails with
  // ERROR_BROKEN_PIPE; if the child had inherited the write end, it would succeed with zero bytes
  // available.
  const bool open = ::PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr);
  // Read at once, because the CloseHandle that follows may replace the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(read);
  // Ended before the expectations, so that a failure does not leave a sleeping child behind. The
  // wait needs no limit after terminate.
  child->terminate();
  child->wait(std::nullopt);
  EXPECT_FALSE(open) << "the child holds the pipe's write end";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(ChildProcessStart, MissingProgramIsNotFound) {
  // One full path in a folder that does not exist and one bare name: both must give the same error
  // type, with the program's name in its message.
  for (const std::string program :
       {"C:\\no such folder\\Tycho.exe", "orbilane-no-such-program.exe"}) {
    try {
      ChildProcess::start({program, "18"}, tycho_options("minimized"));
      ADD_FAILURE() << program << " started";
    } catch (const NotFoundError& error) {
      EXPECT_THAT(error.what(), HasSubstr(program));
    }
  }
}

// --- Error output ----------------------------------------------------------

TEST(ChildProcessWait, ReadsAllErrorOutputWhileTheChildWritesMoreThanAPipeHolds) {
  constexpr int lines = 60000;  // about 1.1 MB
  const auto child = ChildProcess::start(
      {helper("child_helper.exe"), "flood", std::to_string(lines)}, tycho_options("minimized"));
  const ProcessOutcome outcome = child->wait(60s);
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 5);
  // The helper writes this megabyte before its first error line. Standard output sent to a pipe
  // that nobody reads would therefore stop the child before any error output came.
  EXPECT_EQ(outcome.output, "");  // a megabyte went to standard output, discarded

  // Two forms of the same output: the raw bytes from the pipe, and the decoded text with CR LF
  // turned into LF and invalid bytes replaced.
  std::string expected_bytes;
  std::string expected_text;
  for (int i = 0; i < lines; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", i);
    expected_bytes += std::string("line ") + number + " \xC3\xA9t\xC3\xA9\r\n";
    expected_text += std::string("line ") + number + " \xC3\xA9t\xC3\xA9\n";
  }
  expected_bytes += "bad \xFF byte, cut \xE2\x82 end\r\n";
  // The lone \xFF becomes one replacement character, and so does the cut sequence \xE2\x82: one
  // for the two bytes together, not one each.
  expected_text += "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD end\n";
  // Byte for byte: no text mode on the pipe.
  EXPECT_TRUE(outcome.error_output == expected_bytes)
      << "got " << outcome.error_output.size() << " bytes, expected " << expected_bytes.size();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of a megabyte each.
  EXPECT_TRUE(error_output_text(outcome.error_output) == expected_text);
}

TEST(ChildProcessWait, CapturesStandardOutputWhenAsked) {
  ProcessOptions options = tycho_options("minimized");
  // With both streams piped, the parent has to empty both while it waits: the helper fills
  // standard output with a megabyte before it turns to standard error.
  options.capture_output = true;
  const ProcessOutcome outcome =
      ChildProcess::start({helper("child_helper.exe"), "flood", "1"}, options)->wait(30s);
  EXPECT_EQ(outcome.output, std::string(1 << 20, 'o'));
  EXPECT_THAT(outcome.error_output, ::testing::StartsWith("line 000000"));
}

// --- Exit status and time limit -----------------------------------------

TEST(ChildProcessWait, ReportsTheExitStatusAsAnUnsigned32BitNumber) {
  // The last value lies above 2147483647. Read as a signed 32-bit number it would come back as
  // -1073741819, so the wide type and the unsigned reading both matter.
  for (const std::int64_t status : {0LL, 7LL, 3221225477LL /* 0xC0000005 */}) {
    const ProcessOutcome outcome =
        ChildProcess::start({helper("child_helper.exe"), "exit", std::to_string(status)},
                            tycho_options("minimized"))
            ->wait(30s);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.exit_status, status);
  }
}

TEST(ChildProcessWait, TimeLimitEndsASleepingChild) {
  const auto child = ChildProcess::start({helper("child_helper.exe"), "sleep", "120000"},
                                         tycho_options("minimized"));
  const auto before = Clock::now();
  const ProcessOutcome outcome = child->wait(700ms);
  const auto took = Clock::now() - before;
  EXPECT_TRUE(outcome.timed_out);
  // After a time-out there is no exit status to report, although the ended process has one: the
  // status belongs to the termination, not to the program.
  EXPECT_FALSE(outcome.exit_status);
  EXPECT_TRUE(child->has_ended());
  // The lower bound shows that the limit was waited out, and the upper one that the child was
  // ended and did not sleep through its two minutes.
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 30s);
  // TerminateProcess gave the child exit status 1.
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->id());
  // If the process can no longer be opened by its id, there is nothing to read and the status
  // check is left out.
  if (process != nullptr) {
    DWORD status = 0;
    EXPECT_TRUE(::GetExitCodeProcess(process, &status));
    EXPECT_EQ(status, 1u);
    ::CloseHandle(process);
  }
}

TEST(ChildProcessWait, TerminateEndsTheChildAndIsHarmlessAfterwards) {
  const auto child = ChildProcess::start({helper("child_helper.exe"), "sleep", "120000"},
                                         tycho_options("minimized"));
  EXPECT_FALSE(child->has_ended());
  child->terminate();
  // A child ended through terminate counts as an ordinary end: no time-out, and the exit status 1
  // is reported. Only a limit that runs out inside wait sets timed_out.
  const ProcessOutcome outcome = child->wait(30s);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.exit_status, 1);
  // The child has already ended and been waited for here; the call must neither throw nor crash.
  child->terminate();
}

// --- Tycho's run, as the export starts and waits for it ----------------------

struct FakeTychoCase {
  // Handed to the fake through FAKE_TYCHO_BEHAVIOUR and used as the test's name as well.
  const char* behaviour;
  std::chrono::milliseconds limit;
  std::optional<std::int64_t> exit_status;  // absent: the limit ends it
  const char* details;                      // the trimmed error text after a failure
};

class FakeTychoRun : public ::testing::TestWithParam<FakeTychoCase> {};

TEST_P(FakeTychoRun, EndsAsTheExportExpects) {
  const auto& test_case = GetParam();
  ScratchFolder scratch;
  const fs::path staging = scratch.path() / ".tycho_mode18_input_0123";
  fs::create_directories(staging);
  std::ofstream(staging / "first.fits") << "SIMPLE";
  const fs::path csv = scratch.path() / ".known_objects_mode18_4567.csv";
  ScopedVariable behaviour(L"FAKE_TYCHO_BEHAVIOUR", wide(test_case.behaviour));

  const auto tycho = ChildProcess::start({helper("fake_tycho.exe"), "18", utf8(staging), utf8(csv)},
                                         tycho_options("minimized"));
  // The keeper is detached, as in the export run, so it may outlive this test's body. It captures
  // the shared pointer by value, which keeps the child object alive for as long as the keeper uses
  // it.
  std::thread([tycho] {
    name_current_thread("TychoWindowMode-" + std::to_string(tycho->id()));
    _keep_process_window_mode(*tycho, "minimized");
  }).detach();
  const ProcessOutcome outcome = tycho->wait(test_case.limit);

  // An absent expected status stands for a time-out, so one field drives both this check and the
  // next.
  EXPECT_EQ(outcome.timed_out, !test_case.exit_status);
  EXPECT_EQ(outcome.exit_status, test_case.exit_status);
  EXPECT_TRUE(tycho->has_ended());
  // The error text is checked only after a failure. Both an exit with 0 and a time-out, whose
  // absent status counts as 0 here, skip it.
  if (test_case.exit_status.value_or(0) != 0) {
    EXPECT_EQ(trim_white_space(error_output_text(outcome.error_output)), test_case.details);
  }
  if (std::string_view(test_case.behaviour) == "flood") {
    EXPECT_EQ(outcome.error_output.size(), 1024u * 1024u);
  }
  // An absent status does not equal 0, so the case that times out needs no CSV, while each case
  // that exits with 0 must have written one.
  if (test_case.exit_status == 0) {
    EXPECT_THAT(read_file(csv), ::testing::StartsWith("Item,Speed,PA,Mag,Dist(AU)"));
  }
}

// "exit3" expects an invalid byte replaced in the message, and "exit1_blank" expects a failure
// whose error text trims to nothing. "sleep" has the short limit of one second and no exit status,
// so it is the case that must time out.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, FakeTychoRun,
    ::testing::Values(
        FakeTychoCase{"csv", 30s, 0, ""},
        FakeTychoCase{"exit3", 30s, 3, "Tycho could not solve the image\nsecond line \xEF\xBF\xBD"},
        FakeTychoCase{"exit1_blank", 30s, 1, ""},
        FakeTychoCase{"flood", 30s, 0, ""},  // a megabyte of error output, read meanwhile
        // Its child holds the error output open: the end of Tycho decides.
        FakeTychoCase{"tree_exit", 30s, 0, ""}, FakeTychoCase{"sleep", 1s, std::nullopt, ""}),
    [](const auto& test) { return std::string(test.param.behaviour); });

// --- Window keeper -------------------------------------------------------

std::vector<HWND> windows_of(DWORD process_id, bool visible_only) {
  // EnumWindows passes a single LPARAM to its callback, and a lambda with captures cannot serve as
  // that callback. The wanted id and the result list therefore travel together through a pointer
  // to this struct.
  struct Search {
    DWORD process_id;
    bool visible_only;
    std::vector<HWND> found;
  } search{process_id, visible_only, {}};
  ::EnumWindows(
      [](HWND window, LPARAM value) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(value);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == wanted->process_id && (!wanted->visible_only || ::IsWindowVisible(window))) {
          wanted->found.push_back(window);
        }
        // Returning FALSE would stop the enumeration at this window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Searches hidden windows too, since a test must find the helper's hidden window to show that it
// stays hidden. Gives null while no window has the title, so it can be polled during the helper's
// start.
HWND window_titled(DWORD process_id, const wchar_t* title) {
  for (HWND window : windows_of(process_id, false)) {
    wchar_t text[128] = {};
    ::GetWindowTextW(window, text, 128);
    if (std::wstring_view(text) == title) return window;
  }
  return nullptr;
}

// Polls every 5 ms. The condition is tried once more after the limit, so a change during the last
// sleep still counts and the condition runs at least once even with a limit of zero.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Whether the process with this id has ended (or is gone) within `limit`.
bool process_ends(DWORD id, std::chrono::milliseconds limit) {
  // Works by id, so it also serves for processes this program did not start itself, such as
  // grandchildren. SYNCHRONIZE is the only right that waiting needs.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool ended =
      ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

class KeeperByWindowMode : public ::testing::TestWithParam<WindowModeCase> {};

TEST_P(KeeperByWindowMode, HoldsEveryVisibleWindowInTheModeAndEndsWithTheChild) {
  const auto& mode = GetParam();
  const auto in_mode = [&](HWND window) {
    return mode.show_command == SW_MAXIMIZE ? ::IsZoomed(window) != FALSE
                                            : ::IsIconic(window) != FALSE;
  };
  // No startup information: the windows open normally, and only the keeper
  // can bring them into the mode.
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  const auto child = ChildProcess::start({helper("window_helper.exe")}, options);
  // Carries the moment at which the keeper returned out of its thread, so the end of the keeper
  // can be compared with the end of the child.
  std::promise<Clock::time_point> keeper_ended;
  auto keeper_end = keeper_ended.get_future();
  std::thread keeper([child, &keeper_ended, window_mode = std::string(mode.mode)] {
    name_current_thread("TychoWindowMode-" + std::to_string(child->id()));
    _keep_process_window_mode(*child, window_mode);
    keeper_ended.set_value(Clock::now());
  });
  // An ASSERT leaves the test early, and destroying a thread that is still joinable would end the
  // whole program. The child is terminated first because the keeper returns only once the child
  // has ended; joining first could block. Declared after the promise and the thread, this guard is
  // destroyed before them.
  struct JoinAtEnd {
    std::thread& thread;
    std::shared_ptr<ChildProcess> child;
    ~JoinAtEnd() {
      child->terminate();
      if (thread.joinable()) thread.join();
    }
  } join_at_end{keeper, child};

  HWND main = nullptr;
  HWND second = nullptr;
  HWND hidden = nullptr;
  ASSERT_TRUE(eventually(
      [&] {
        main = window_titled(child->id(), L"Orbilane test main");
        second = window_titled(child->id(), L"Orbilane test second");
        hidden = window_titled(child->id(), L"Orbilane test hidden");
        // Both normal windows must be visible, not just created, before their mode is judged; the
        // hidden one only has to exist.
        return main && second && hidden && ::IsWindowVisible(main) && ::IsWindowVisible(second);
      },
      20s))
      << "the helper's windows never appeared";
  EXPECT_TRUE(eventually([&] { return in_mode(main) && in_mode(second); }, 5s));

  // The child restores its own windows; the keeper puts them back at once.
  for (HWND window : {main, second}) {
    for (int round = 0; round < 3; ++round) {
      DWORD_PTR restored = 0;
      // Sent and not posted: the call returns once the child has handled the message, so the check
      // below cannot succeed on the state from before the restore. The timeout keeps a hanging
      // child from blocking the test.
      ASSERT_TRUE(::SendMessageTimeoutW(window, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 5000, &restored));
      EXPECT_EQ(restored, 1u) << "the child could not restore its window";
      EXPECT_TRUE(eventually([&] { return in_mode(window); }, 2s)) << "round " << round;
    }
  }
  // A hidden window is not the keeper's business: it stays hidden.
  EXPECT_FALSE(::IsWindowVisible(hidden));

  ::PostMessageW(main, WM_CLOSE, 0, 0);
  const ProcessOutcome outcome = child->wait(20s);
  // Taken after wait returns. The keeper may have noticed the end earlier, which makes the lag
  // negative and still passes the bound.
  const auto child_ended = Clock::now();
  EXPECT_EQ(outcome.exit_status, 0);
  // Must be an ASSERT: get() on the future below would block for good if the keeper never
  // returned.
  ASSERT_EQ(keeper_end.wait_for(5s), std::future_status::ready) << "the keeper kept running";
  const auto lag = keeper_end.get() - child_ended;
  // One period is 10 ms; the bound leaves room for a loaded machine.
  EXPECT_LT(lag, 1s);
  ::testing::Test::RecordProperty(
      "keeper_lag_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(lag).count()));
}

INSTANTIATE_TEST_SUITE_P(Modes, KeeperByWindowMode,
                         ::testing::Values(WindowModeCase{"minimized", SW_SHOWMINNOACTIVE},
                                           WindowModeCase{"maximized", SW_MAXIMIZE}),
                         [](const auto& test) { return std::string(test.param.mode); });

TEST(Keeper, PassLeavesOtherProcessesWindowsAlone) {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  const auto child = ChildProcess::start({helper("window_helper.exe")}, options);
  HWND main = nullptr;
  ASSERT_TRUE(eventually(
      [&] {
        main = window_titled(child->id(), L"Orbilane test main");
        return main && ::IsWindowVisible(main);
      },
      20s));
  // A pass for another process id (our own) changes nothing of the child's.
  for (int i = 0; i < 20; ++i) {
    _set_visible_process_windows(::GetCurrentProcessId(), "minimized");
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(::IsIconic(main));
  // The counterpart: the same call with the child's own id does minimize the window, so the quiet
  // passes before it were not quiet merely because the call does nothing.
  _set_visible_process_windows(child->id(), "minimized");
  EXPECT_TRUE(eventually([&] { return ::IsIconic(main) != FALSE; }, 5s));
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(child->wait(20s).exit_status, 0);
}

TEST(Keeper, DetachedKeeperDoesNotKeepTheProgramAlive) {
  // keeper_host starts a sleeping child, leaves a keeper running on a
  // detached thread and returns from main; its child ends with it.
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  // keeper_host prints its child's id on standard output, which has to be captured to check on
  // that child afterwards.
  options.capture_output = true;
  const ProcessOutcome outcome =
      ChildProcess::start({helper("keeper_host.exe"), helper("child_helper.exe")}, options)
          ->wait(30s);
  ASSERT_FALSE(outcome.timed_out) << "the program stayed alive";
  EXPECT_EQ(outcome.exit_status, 0) << outcome.error_output;
  const DWORD sleeper = static_cast<DWORD>(std::stoul(outcome.output));
  // The child was told to sleep for 60 seconds, so an end within ten means that it was ended and
  // did not run out.
  EXPECT_TRUE(process_ends(sleeper, 10s)) << "the child outlived the program that started it";
}

// --- The run's whole tree ----------------------------------------------------

// The id that child_helper's "spawn" writes for its grandchild.
DWORD grandchild_id(const fs::path& file) {
  // The helper writes the id to a temporary name and then renames it, so a file with any content
  // holds the whole number. If none appears the check fails and the id stays 0.
  DWORD id = 0;
  EXPECT_TRUE(eventually(
      [&] {
        const std::string text = read_file(file);
        if (text.empty()) return false;
        id = static_cast<DWORD>(std::stoul(text));
        return true;
      },
      30s))
      << "no grandchild was started";
  return id;
}

TEST(ProcessTree, TimeLimitEndsTheChildAndWhatItStarted) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "grandchild.txt";
  const auto child = ChildProcess::start({helper("child_helper.exe"), "spawn", utf8(file)},
                                         tycho_options("minimized"));
  // Waits for the grandchild before the time limit starts to run; otherwise 500 ms might pass
  // before there is a grandchild to end.
  const DWORD grandchild = grandchild_id(file);
  const ProcessOutcome outcome = child->wait(500ms);
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_TRUE(process_ends(grandchild, 10s)) << "the grandchild outlived the time-out";
}

TEST(ProcessTree, EndOfTheSupervisingProgramEndsTheWholeTree) {
  // keeper_host supervises child_helper "spawn" and is then terminated
  // outright, as a killed Orbilane would be.
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "grandchild.txt";
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  const auto host = ChildProcess::start(
      {helper("keeper_host.exe"), helper("child_helper.exe"), utf8(file)}, options);
  const DWORD grandchild = grandchild_id(file);
  // Ended from outside with TerminateProcess, after which no code of the host runs. The end of its
  // tree therefore cannot rest on a destructor or on any other clean-up in the host.
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, host->id());
  ASSERT_NE(process, nullptr);
  ::TerminateProcess(process, 9);
  ::CloseHandle(process);
  EXPECT_TRUE(process_ends(grandchild, 10s)) << "the grandchild outlived its supervisor";
  host->wait(30s);
}

// --- Running Tycho processes -----------------------------------------------

std::string tasklist_output() {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  std::vector<std::string> arguments = _tasklist_arguments();
  // ChildProcess does not search for a bare program name, so the first argument is replaced by the
  // full path in the system folder.
  arguments[0] = utf8(system_program_path("tasklist.exe"));
  const ProcessOutcome outcome = ChildProcess::start(arguments, options)->wait(60s);
  EXPECT_FALSE(outcome.timed_out);
  return decode_utf8_replacing(outcome.output);
}

TEST(ExistingTychoPids, AgreesWithWhatThisSystemsTasklistPrints) {
  const std::string output = tasklist_output();
  ::testing::Test::RecordProperty("tasklist_output", output);
  // Compares the product's own query with the same parser run on output fetched here, and so holds
  // whether or not a Tycho is running.
  EXPECT_EQ(_existing_tycho_pids(), _parse_tasklist_output(output));
}

TEST(ExistingTychoPids, ListsARunningTycho) {
  ScratchFolder scratch;
  // tasklist filters by image name, so a copy of the sleeping helper under this name passes for a
  // running Tycho.
  const fs::path tycho = scratch.path() / "Tycho.exe";
  fs::copy_file(program_folder() / "child_helper.exe", tycho);
  const auto child =
      ChildProcess::start({utf8(tycho), "sleep", "60000"}, tycho_options("minimized"));
  // Covers the early return of GTEST_SKIP as well. It is declared after the scratch folder and so
  // runs before its removal: Windows does not delete the file of a running program, hence the wait
  // for its end.
  struct EndAtExit {
    std::shared_ptr<ChildProcess> child;
    ~EndAtExit() {
      child->terminate();
      child->wait(std::nullopt);
    }
  } end_at_exit{child};
  const std::string output = tasklist_output();
  if (trim_white_space(output).empty()) {
    // Wine's tasklist.exe is a stub that prints nothing for any arguments.
    GTEST_SKIP() << "this system's tasklist.exe printed nothing for "
                    "/FI \"IMAGENAME eq Tycho.exe\" /FO CSV /NH";
  }
  EXPECT_THAT(_existing_tycho_pids(), ::testing::Contains(static_cast<std::int64_t>(child->id())));
}

TEST(ExistingTychoPids, RunsTasklistWithTheFilterAndReadsItsOutput) {
  // tasklist_host.exe names the stand-in beside it as its tasklist program.
  ScratchFolder scratch;
  fs::copy_file(program_folder() / "tasklist_host.exe", scratch.path() / "tasklist_host.exe");
  fs::copy_file(program_folder() / "system_program_standin.exe", scratch.path() / "tasklist.exe");
  const fs::path record = scratch.path() / "arguments.txt";
  ScopedVariable behaviour(L"ORBILANE_STANDIN_BEHAVIOUR", L"tasklist");
  ScopedVariable record_variable(L"ORBILANE_STANDIN_RECORD", record.wstring());
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  const ProcessOutcome outcome =
      ChildProcess::start({utf8(scratch.path() / "tasklist_host.exe")}, options)->wait(30s);
  ASSERT_EQ(outcome.exit_status, 0) << outcome.error_output;
  EXPECT_EQ(split_text_lines(outcome.output), (std::vector<std::string>{"4242", "77"}));
  // The filter holds spaces and still arrives as one argument, on one line of the record.
  EXPECT_EQ(read_file(record), "/FI\nIMAGENAME eq Tycho.exe\n/FO\nCSV\n/NH\n");
}

// --- Crash query -----------------------------------------------------------

std::wstring system_search_path() {
  wchar_t system[MAX_PATH];
  wchar_t windows[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(system) + L";" + windows;
}

TEST(CrashQuery, WithoutPowerShellGivesTheSystemsNotFoundError) {
  ScratchFolder scratch;
  try {
    // The variant that takes the program's path lets a test point the query at a folder of its
    // own, here one that is empty.
    _count_tycho_crashes_with(scratch.path() / "powershell.exe", ::GetCurrentProcessId(),
                              current_local_time());
    FAIL() << "a powershell.exe was found in " << utf8(scratch.path());
  } catch (const NotFoundError& error) {
    EXPECT_THAT(error.what(), HasSubstr("powershell.exe"));
  }
}

TEST(SystemPrograms, AreTakenFromTheSystemFolderNeverFromPathOrTheWorkingFolder) {
  // A stand-in that would report two crashes lies on PATH and in the
  // working folder; the query must not run it.
  ScratchFolder scratch;
  fs::copy_file(program_folder() / "system_program_standin.exe", scratch.path() / "powershell.exe");
  fs::copy_file(program_folder() / "system_program_standin.exe", scratch.path() / "tasklist.exe");
  const fs::path record = scratch.path() / "arguments.txt";
  ScopedVariable path(L"PATH", scratch.path().wstring() + L";" + system_search_path());
  ScopedVariable behaviour(L"ORBILANE_STANDIN_BEHAVIOUR", L"count");
  ScopedVariable record_variable(L"ORBILANE_STANDIN_RECORD", record.wstring());
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  try {
    _count_tycho_crashes(::GetCurrentProcessId(), current_local_time());
  } catch (const FileSystemError&) {
    // No PowerShell in this system's folder: also not the stand-in.
  }
  _existing_tycho_pids();
  // Restored before the scratch folder goes out of scope, since Windows does not remove a folder
  // that is a process's working folder.
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(record)) << "a stand-in ran";
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(system_program_path("tasklist.exe"), fs::path(system) / "tasklist.exe");
}

TEST(ChildProcessStart, TakesTheProgramAsNamedWithoutSearchOrExtension) {
  ScratchFolder scratch;
  fs::copy_file(program_folder() / "child_helper.exe", scratch.path() / "helper.exe");
  fs::copy_file(program_folder() / "child_helper.exe", scratch.path() / "helper");
  // No ".exe" is added to a name without it: that file runs, as named.
  const ProcessOutcome named =
      ChildProcess::start({utf8(scratch.path() / "helper"), "exit", "7"}, {})->wait(30s);
  EXPECT_EQ(named.exit_status, 7);
  // A bare name is not looked up in PATH or the working folder.
  ScopedVariable path(L"PATH", scratch.path().wstring() + L";" + system_search_path());
  // The file does lie in a folder on PATH, as set just above, so the error comes from the missing
  // search and not from a missing file.
  EXPECT_THROW(ChildProcess::start({"helper.exe", "exit", "7"}, {}), NotFoundError);
  // A batch file is not handed to the command interpreter.
  std::ofstream(scratch.path() / "tycho.bat", std::ios::binary) << "@exit 5\r\n";
  EXPECT_THROW(ChildProcess::start({utf8(scratch.path() / "tycho.bat")}, {}), FileSystemError);
}

struct StandInCase {
  const char* behaviour;
  // The count the query should return; absent when it should throw a RunError, whose text is then
  // in `message`.
  std::optional<std::int64_t> count;
  const char* message;
};

class CrashQueryWithStandIn : public ::testing::TestWithParam<StandInCase> {};

TEST_P(CrashQueryWithStandIn, ReadsTheCountOrFails) {
  const auto& test_case = GetParam();
  ScratchFolder scratch;
  // The space in the folder's name means that the program's own path has to be quoted on the
  // command line too.
  const fs::path folder = scratch.path() / "stand in";
  fs::create_directories(folder);
  fs::copy_file(program_folder() / "system_program_standin.exe", folder / "powershell.exe");
  const fs::path record = scratch.path() / "arguments.txt";
  ScopedVariable behaviour(L"ORBILANE_STANDIN_BEHAVIOUR", wide(test_case.behaviour));
  ScopedVariable record_variable(L"ORBILANE_STANDIN_RECORD", record.wstring());

  ZonedTime started_at{2026, 3, 14, 21, 4, 5, 250000, 60};
  const std::uint32_t process_id = 0x1a2b;
  const fs::path powershell = folder / "powershell.exe";
  if (test_case.count) {
    EXPECT_EQ(_count_tycho_crashes_with(powershell, process_id, started_at), *test_case.count);
  } else {
    try {
      _count_tycho_crashes_with(powershell, process_id, started_at);
      ADD_FAILURE() << "no RunError";
    } catch (const RunError& error) {
      EXPECT_STREQ(error.what(), test_case.message);
    }
  }
  // The command text, with its quotes, braces and pipe, arrives as one argument.
  EXPECT_EQ(read_file(record), "-NoProfile\n-NonInteractive\n-Command\n" +
                                   _crash_query_command(process_id, started_at) + "\n");
}

// "nothing" prints no count and reads as 0 crashes, whereas "word" answers with something that is
// not a number and must fail instead of passing for 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, CrashQueryWithStandIn,
    ::testing::Values(StandInCase{"count", 2, nullptr}, StandInCase{"nothing", 0, nullptr},
                      StandInCase{"word", std::nullopt,
                                  "Windows crash-event verification returned an invalid result."},
                      StandInCase{"fail", std::nullopt,
                                  "Windows crash-event verification could not be completed."}),
    [](const auto& test) { return std::string(test.param.behaviour); });

TEST(CrashQuery, PowerShellThatHangsIsEndedAfterItsLimit) {
  ScratchFolder scratch;
  fs::copy_file(program_folder() / "system_program_standin.exe", scratch.path() / "powershell.exe");
  ScopedVariable behaviour(L"ORBILANE_STANDIN_BEHAVIOUR", L"hang");
  const auto before = Clock::now();
  EXPECT_THROW(_count_tycho_crashes_with(scratch.path() / "powershell.exe", ::GetCurrentProcessId(),
                                         current_local_time()),
               RunError);
  const auto took = Clock::now() - before;
  // A shorter time would mean that the query failed for some other reason than its limit. The test
  // itself therefore takes at least as long as the limit.
  EXPECT_GE(took, CRASH_QUERY_LIMIT);
  EXPECT_LT(took, CRASH_QUERY_LIMIT + 30s);
}

TEST(CrashQuery, StopEndsAHangingQueryAtOnce) {
  ScratchFolder scratch;
  fs::copy_file(program_folder() / "system_program_standin.exe", scratch.path() / "powershell.exe");
  ScopedVariable behaviour(L"ORBILANE_STANDIN_BEHAVIOUR", L"hang");
  std::stop_source stop;
  // Declared after the stop source it refers to, so the thread is joined before the source is
  // destroyed.
  const std::jthread stopper([&] {
    std::this_thread::sleep_for(1s);
    stop.request_stop();
  });
  const auto before = Clock::now();
  // A stopped query gives no value, which a caller can tell both from 0, meaning no crash was
  // found, and from the RunError of a failed or hanging query.
  EXPECT_EQ(_count_tycho_crashes_with(scratch.path() / "powershell.exe", ::GetCurrentProcessId(),
                                      current_local_time(), stop.get_token()),
            std::nullopt);
  // The stop comes after one second; the bound of half the limit shows that the stop, and not the
  // limit, ended the query.
  EXPECT_LT(Clock::now() - before, CRASH_QUERY_LIMIT / 2);
}

TEST(CrashQuery, SystemPowerShellFindsNoCrashOfThisProcess) {
  // Wine's powershell.exe is a stub that prints nothing and exits with 0,
  // which reads as no crash; so does a real PowerShell for this process.
  EXPECT_EQ(_count_tycho_crashes(::GetCurrentProcessId(), current_local_time()), 0);
}

// --- Files, environment, thread names ---------------------------------------

TEST(LongPaths, ExtendedFormsAndAStagingCopyBeyond260Characters) {
  EXPECT_EQ(extended_length_path(LR"(C:\data\..\images\m01.fits)"),
            fs::path(LR"(\\?\C:\images\m01.fits)"));
  EXPECT_EQ(extended_length_path(LR"(\\server\share\m01.fits)"),
            fs::path(LR"(\\?\UNC\server\share\m01.fits)"));
  EXPECT_EQ(extended_length_path(LR"(\\?\C:\x)"), fs::path(LR"(\\?\C:\x)"));
  EXPECT_EQ(extended_length_path(L"relative\\m01.fits"), fs::path(L"relative\\m01.fits"));

  // A folder deep enough that staging inside it passes 260 characters.
  ScratchFolder scratch;
  fs::path deep = scratch.path();
  // Adds 41 characters a round, a separator and forty letters, until the path has at least 300.
  // Each single name stays well below the limit for one component.
  while (deep.wstring().size() < 300) {
    deep /= std::wstring(40, L'd');
    ASSERT_TRUE(fs::create_directory(extended_length_path(deep)));
  }
  const fs::path image = deep / "m01.fits";
  std::ofstream(extended_length_path(image), std::ios::binary) << "image";
  const fs::path staging = deep / ".tycho_mode18_input_0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(fs::create_directory(extended_length_path(staging)));
  copy_file_with_times(extended_length_path(image), extended_length_path(staging / "m01.fits"));
  EXPECT_EQ(read_file(extended_length_path(staging / "m01.fits")), "image");
  fs::rename(extended_length_path(staging / "m01.fits"), extended_length_path(deep / "moved.fits"));
  // DeleteFile refuses a read-only file, so this one checks that the tree's removal copes with the
  // attribute that staging copies carry over.
  std::ofstream(extended_length_path(staging / "read-only.fits"), std::ios::binary) << "image";
  ::SetFileAttributesW(extended_length_path(staging / "read-only.fits").c_str(),
                       FILE_ATTRIBUTE_READONLY);
  // Gets the plain path, so the function has to deal with the length itself. Its result is false
  // when nothing went wrong.
  EXPECT_FALSE(remove_folder_tree(staging));
  EXPECT_FALSE(fs::exists(extended_length_path(staging)));
  // Removes the long tree from its first level down, so that the scratch folder's destructor,
  // which works on the plain path, meets no path that is too long.
  EXPECT_FALSE(remove_folder_tree(scratch.path() / std::wstring(40, L'd')));
  EXPECT_FALSE(fs::exists(extended_length_path(deep)));
}

TEST(CopyFileWithTimes, KeepsBytesTimesAndTheReadOnlyAttribute) {
  ScratchFolder scratch;
  const fs::path from = scratch.path() / path_of("bild \xC3\xA4.fits");
  const fs::path to = scratch.path() / path_of("st\xC3\xA4ging") / path_of("bild \xC3\xA4.fits");
  fs::create_directories(to.parent_path());
  std::ofstream(from, std::ios::binary) << "SIMPLE  =                    T";
  // Times far from now, so a copy that took the current time would show.
  FILETIME accessed{0x5B6C7D80, 0x01D0A000};
  FILETIME written{0x1A2B3C00, 0x01C9F000};
  {
    const HANDLE file =
        ::CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The null leaves the creation time as it is; only the access and write times are checked on
    // the copy.
    ASSERT_TRUE(::SetFileTime(file, nullptr, &accessed, &written));
    ::CloseHandle(file);
  }
  ASSERT_TRUE(::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_READONLY));

  copy_file_with_times(from, to);

  WIN32_FILE_ATTRIBUTE_DATA copy{};
  ASSERT_TRUE(::GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &copy));
  // Tested as one bit, as the file system may set other attributes on the copy.
  EXPECT_NE(copy.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(::CompareFileTime(&copy.ftLastWriteTime, &written), 0);
  // Compared with the time set above and not with the source's present one, which reading the
  // source may have moved. For the same reason the copy's content is read only after this check.
  EXPECT_EQ(::CompareFileTime(&copy.ftLastAccessTime, &accessed), 0);
  EXPECT_EQ(read_file(to), "SIMPLE  =                    T");
  // The copy never replaces a file.
  EXPECT_THROW(copy_file_with_times(from, to), FileSystemError);
  ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(EnvironmentValue, ReadsUnicodeValuesAndTellsUnsetFromEmpty) {
  // The guard restores the value from before the test, even though the lines below change the
  // variable directly.
  ScopedVariable set(L"ORBILANE_TEST_VALUE", L"C:\\Tycho \u00C5\u00DF\u6708\\Tycho.exe");
  EXPECT_EQ(environment_value("ORBILANE_TEST_VALUE"),
            "C:\\Tycho \xC3\x85\xC3\x9F\xE6\x9C\x88\\Tycho.exe");
  // Longer than a first guess at the size.
  const std::wstring long_value(1000, L'\u00E9');
  ::SetEnvironmentVariableW(L"ORBILANE_TEST_VALUE", long_value.c_str());
  // The thousand letters become 2000 bytes, since each takes two in UTF-8.
  EXPECT_EQ(environment_value("ORBILANE_TEST_VALUE"), [] {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\xC3\xA9";
    return text;
  }());
  ::SetEnvironmentVariableW(L"ORBILANE_TEST_VALUE", L"");
  EXPECT_EQ(environment_value("ORBILANE_TEST_VALUE"), "");
  ::SetEnvironmentVariableW(L"ORBILANE_TEST_VALUE", nullptr);
  // GetEnvironmentVariableW returns a length of 0 for an empty variable and for an unset one; only
  // the last error tells them apart. Callers rely on "" and no value being different answers.
  EXPECT_EQ(environment_value("ORBILANE_TEST_VALUE"), std::nullopt);
}

TEST(NameCurrentThread, SetsTheThreadDescription) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows versions lack the function, and a direct call
  // would keep the whole test program from starting there.
  const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "no thread descriptions on this system";
  std::wstring seen;
  // Runs on a thread of its own so that the test runner's thread keeps its name. The join comes at
  // once, so `seen` is complete before it is compared.
  std::thread([&] {
    name_current_thread("TychoWindowMode-4242");
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(::GetCurrentThread(), &description))) {
      seen = description;
      ::LocalFree(description);
    }
  }).join();
  EXPECT_EQ(seen, L"TychoWindowMode-4242");
}

// --- Local time --------------------------------------------------------------

TEST(LocalTime, MatchesTheSystemsLocalClockAndOffset) {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  const ZonedTime now = current_local_time();
  // Only the date is compared: the two clocks are read one after the other, so the finer parts
  // could differ.
  EXPECT_EQ(now.year, local.wYear);
  EXPECT_EQ(now.month, local.wMonth);
  EXPECT_EQ(now.day, local.wDay);
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = ::GetTimeZoneInformation(&zone);
  // Windows defines the bias as UTC minus local time in minutes, the opposite sign of the offset.
  // One hour east of UTC the bias is -60 and the offset 60; with a daylight bias of -60 on top,
  // the sum is -120 and the offset 120. A zone without daylight saving adds nothing.
  const LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                 : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                 : 0);
  EXPECT_EQ(now.utc_offset_minutes, -bias);
}

}  // namespace
}  // namespace orbilane
