// A stand-in for Tycho's command-line mode 18, for the bridge's tests only.
// It checks the invocation it gets (mode "18", a staging folder holding one
// image, a CSV path that does not exist yet), then does what the
// environment variable FAKE_TYCHO_BEHAVIOUR asks. FAKE_TYCHO_RECORD, when
// set, names a file that receives the arguments, one a line. The "tree_"
// behaviours start a child process of their own that sleeps holding the
// error output, and name both ids, one a line, in the file FAKE_TYCHO_PIDS.
// "csv_alone" fails when another copy holds the folder FAKE_TYCHO_LOCK, so
// a test sees runs that were meant to come one at a time overlap.
// On Windows it
// takes its arguments and environment as UTF-16, so that paths outside the
// ANSI code page arrive intact.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string HEADER = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE";
const std::string ROWS =
    "1,0.52,123.4,18.2,2.10,433,Eros,100.5,200.5,10.1,20.2\r\n"
    "2,0.61,350.0,19.7,2.40,1036,Ganymed,300.0,120.0,10.2,20.3\r\n"
    "3,0.48,10.0,20.4,2.90,,2019 AB,50.0,60.0,10.3,20.4\r\n";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

#ifdef _WIN32
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
  return result;
}

std::optional<std::string> variable(const char* name) {
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = ::_wgetenv(wide.c_str());
  if (value == nullptr) return std::nullopt;
  return utf8(value);
}
#else
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
#endif

fs::path path_of(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

int fail(const std::string& message) {
  std::cerr << "fake tycho: " << message << "\n";
  return 90;
}

#ifdef _WIN32
std::uint64_t own_id() { return ::GetCurrentProcessId(); }

// Another copy of this program that only sleeps; it inherits the error output.
std::uint64_t start_sleeping_child() {
  wchar_t self[32768];
  ::GetModuleFileNameW(nullptr, self, 32768);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION information{};
  if (!::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &information)) {
    return 0;
  }
  ::CloseHandle(information.hThread);
  ::CloseHandle(information.hProcess);
  return information.dwProcessId;
}
#else
std::uint64_t own_id() { return static_cast<std::uint64_t>(::getpid()); }

std::uint64_t start_sleeping_child() {
  const pid_t child = ::fork();
  if (child == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    ::_exit(0);
  }
  return child > 0 ? static_cast<std::uint64_t>(child) : 0;
}
#endif

#ifdef __linux__
// Makes a file in the staging folder that nobody can delete (immutable);
// false where this process may not.
bool pin_file(const fs::path& path) {
  write_file(path, "pinned");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}
#else
bool pin_file(const fs::path&) { return false; }
#endif

// Starts the sleeping child and writes the CSV, then tells the test the ids.
void start_tree(const fs::path& csv) {
  const std::uint64_t child = start_sleeping_child();
  write_file(csv, HEADER + "\r\n" + ROWS);
  if (const auto pids = variable("FAKE_TYCHO_PIDS")) {
    write_file(path_of(*pids + ".tmp"),
               std::to_string(own_id()) + "\n" + std::to_string(child) + "\n");
    fs::rename(path_of(*pids + ".tmp"), path_of(*pids));
  }
}

}  // namespace

int run(const std::vector<std::string>& argv) {
  const std::size_t argc = argv.size();
  if (argc == 2 && argv[1] == "--child") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (const auto record = variable("FAKE_TYCHO_RECORD")) {
    std::ofstream file(path_of(*record), std::ios::binary);
    for (std::size_t i = 1; i < argc; ++i) file << argv[i] << "\n";
  }
  if (argc != 4) return fail("expected exactly three arguments");
  if (argv[1] != "18") return fail("expected mode 18");
  const fs::path staging = path_of(argv[2]);
  const fs::path csv = path_of(argv[3]);
  if (!staging.is_absolute() || !csv.is_absolute()) return fail("expected absolute paths");
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(staging)) {
    ++entries;
    if (!entry.is_regular_file()) return fail("staging folder holds more than the image");
  }
  if (entries != 1) return fail("staging folder must hold exactly one image");
  if (fs::exists(csv)) return fail("the output CSV exists already");

  const std::string behaviour = variable("FAKE_TYCHO_BEHAVIOUR").value_or("csv");
  if (behaviour == "csv") {
    write_file(csv, HEADER + "\r\n" + ROWS);
  } else if (behaviour == "csv_bom") {
    write_file(csv, "\xEF\xBB\xBF" + HEADER + "\r\n" + ROWS);
  } else if (behaviour == "wrong_header") {
    write_file(csv, "Item,Speed,PA,Mag\r\n" + ROWS);
  } else if (behaviour == "header_space") {
    write_file(csv, HEADER + " \r\n" + ROWS);
  } else if (behaviour == "header_only") {
    write_file(csv, HEADER + "\r\n");
  } else if (behaviour == "empty") {
    write_file(csv, "");
  } else if (behaviour == "line_break") {
    write_file(csv, "\n");
  } else if (behaviour == "not_utf8") {
    write_file(csv, HEADER + "\r\n1,0.5,10.0,18.0,2.0,1,Bad\xFF,1,1,1,1\r\n");
  } else if (behaviour == "nothing") {
  } else if (behaviour == "exit3") {
    std::cerr << "  Tycho could not solve the image\r\nsecond line \xFF\r\n";
    return 3;
  } else if (behaviour == "exit1_blank") {
    std::cerr << " \r\n\t ";
    return 1;
  } else if (behaviour == "tree_sleep") {
    start_tree(csv);
    std::this_thread::sleep_for(std::chrono::seconds(60));
  } else if (behaviour == "pin_staging") {
    if (!pin_file(staging / "pinned")) return 77;
    write_file(csv, HEADER + "\r\n" + ROWS);
  } else if (behaviour == "tree_exit") {
    // Ends at once, but its child holds the error output open.
    start_tree(csv);
  } else if (behaviour == "csv_alone") {
    const auto lock = variable("FAKE_TYCHO_LOCK");
    if (!lock) return fail("FAKE_TYCHO_LOCK is not set");
    std::error_code error;
    if (!fs::create_directory(path_of(*lock), error)) return fail("another copy is running");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_file(csv, HEADER + "\r\n" + ROWS);
    fs::remove(path_of(*lock), error);
  } else if (behaviour == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
  } else if (behaviour == "flood") {
    // Far more than a pipe holds: the run must read while it waits.
    const std::string line(1023, 'x');
    for (int i = 0; i < 1024; ++i) std::cerr << line << '\n';
    std::cerr.flush();
    write_file(csv, HEADER + "\r\n" + ROWS);
  } else {
    return fail("unknown behaviour " + behaviour);
  }
  return 0;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  // The error output's bytes as written, line ends included, as elsewhere.
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8(argv[i]));
  return run(arguments);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
