// A console program that the Windows process tests start as their child. The
// first argument picks what it does:
//   report ARGS...  writes to standard error, as UTF-8, its STARTUPINFO flags
//                   and show command, whether it got a console window, how
//                   many processes share its console, and
//                   every further argument as the C runtime parsed it
//   flood LINES     fills standard output with a megabyte, then writes LINES
//                   numbered lines (CR LF, some non-ASCII and invalid bytes)
//                   to standard error, and exits with 5
//   sleep MS        sleeps, then exits with 0
//   exit STATUS     exits with the given unsigned status
// Built with -municode: wmain receives the arguments as UTF-16, so letters
// outside the ANSI code page survive.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  }
  return result;
}

// Straight to the handle, so no runtime translates line ends.
void write_all(DWORD which, const std::string& bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                     nullptr)) {
      return;
    }
    done += wrote;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"report") {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    std::string text = "flags=" + std::to_string(startup.dwFlags) + "\n";
    text += "show=" + std::to_string(startup.wShowWindow) + "\n";
    text += "console_window=" + std::to_string(::GetConsoleWindow() != nullptr ? 1 : 0) + "\n";
    // 1 on a console of its own; more when it shares its parent's.
    DWORD processes[16];
    text += "console_processes=" + std::to_string(::GetConsoleProcessList(processes, 16)) + "\n";
    for (int i = 2; i < argc; ++i) text += "arg=" + utf8(argv[i]) + "\n";
    write_all(STD_ERROR_HANDLE, text);
    return 0;
  }
  if (mode == L"flood" && argc == 3) {
    write_all(STD_OUTPUT_HANDLE, std::string(1 << 20, 'o'));
    const long lines = std::wcstol(argv[2], nullptr, 10);
    std::string text;
    for (long i = 0; i < lines; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "line %06ld \xC3\xA9t\xC3\xA9\r\n", i);
      text += line;
    }
    text += "bad \xFF byte, cut \xE2\x82 end\r\n";
    write_all(STD_ERROR_HANDLE, text);
    return 5;
  }
  if (mode == L"spawn" && argc == 3) {
    // A grandchild for the run: another copy that sleeps; its id goes to
    // the named file, then this one sleeps too.
    wchar_t self[32768];
    ::GetModuleFileNameW(nullptr, self, 32768);
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &information)) {
      return 101;
    }
    ::CloseHandle(information.hThread);
    ::CloseHandle(information.hProcess);
    const std::wstring target = std::wstring(argv[2]) + L".tmp";
    HANDLE file =
        ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string id = std::to_string(information.dwProcessId);
    DWORD wrote = 0;
    ::WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &wrote, nullptr);
    ::CloseHandle(file);
    ::MoveFileExW(target.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING);
    ::Sleep(60000);
    return 0;
  }
  if (mode == L"sleep" && argc == 3) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (mode == L"exit" && argc == 3) {
    ::ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
  }
  return 100;
}
