// Presses Ctrl+C in a console of its own while a program runs there, for the
// interruption test: a test process cannot send Ctrl+C to its own console
// without reaching the test runner too.
// Usage: console_interrupt PROGRAM ARGS...
// Starts the rest of its command line in a fresh console, waits until the
// file named by FAKE_TYCHO_PIDS holds the fake Tycho's ids, sends Ctrl+C to
// everything in the console but itself, and ends with the program's exit
// status. Exit 90: the ids never came; 91: the program did not end (it is
// killed). Every wait is bounded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The command line after this program's own name, as it was given.
const wchar_t* rest_of_command_line() {
  const wchar_t* line = ::GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

bool ids_written(const char* file) {
  std::ifstream in(file);
  long tycho = 0;
  long child = 0;
  return static_cast<bool>(in >> tycho >> child);
}

}  // namespace

int wmain() {
  const char* pids = std::getenv("FAKE_TYCHO_PIDS");
  if (pids == nullptr) return 2;
  // A console of our own: whatever console we had stays out of it.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  if (!::AllocConsole()) {
    std::fprintf(stderr, "console_interrupt: no console (%lu)\n", ::GetLastError());
    return 2;
  }
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, error);

  std::wstring line = rest_of_command_line();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    std::fprintf(stderr, "console_interrupt: cannot start the program (%lu)\n", ::GetLastError());
    return 2;
  }
  ::CloseHandle(process.hThread);
  // Ignored here from now on; the program registered its own handling.
  ::SetConsoleCtrlHandler(nullptr, TRUE);

  int waited_ms = 0;
  while (!ids_written(pids) && waited_ms < 60000) {
    ::Sleep(20);
    waited_ms += 20;
  }
  if (!ids_written(pids)) {
    ::TerminateProcess(process.hProcess, 1);
    return 90;
  }
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "console_interrupt: Ctrl+C not sent (%lu)\n", ::GetLastError());
  }
  if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    return 91;
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
