// Running a program for a test on Windows: CreateProcessW with pipes, the
// arguments quoted the way the C runtime splits them again.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "support/test_support.hpp"

namespace orbilane::testing {

namespace {

// Builds one command line and one environment block in UTF-16, starts the program with its output
// on two pipes, and returns both texts with the exit code. Only the write ends are handed down to
// the child, and the parent closes its own copies after the start, so each reader meets the end of
// its pipe when the last writer is gone. Both pipes are emptied before the wait for the process.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// One argument in the form CommandLineToArgvW turns back into the same text.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  // Backslashes are held back, since their meaning depends on whether a quote follows.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubled backslashes stand for themselves and one more escapes the quote: one backslash
      // before a quote becomes three.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // The closing quote follows these, so they are doubled to keep it from being escaped: a quoted
  // argument ending in one backslash gets two.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// ReadFile fails once all write ends are closed, which ends the loop normally. The handle is
// closed here, not by the caller.
std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0)
    text.append(buffer, count);
  CloseHandle(pipe);
  return text;
}

}  // namespace

ProcessResult run_program(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const std::string& argument : arguments) {
    line += L' ';
    append_quoted(line, wide(argument));
  }

  // The given variables replace inherited ones of the same name (names are
  // not case-sensitive on Windows).
  auto name_of = [](const std::wstring& entry) {
    // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names begin
    // with "=".
    return upper(entry.substr(0, entry.find(L'=', 1) + 1));
  };
  std::vector<std::wstring> entries;
  for (const std::string& given : environment) entries.push_back(wide(given));
  wchar_t* inherited = GetEnvironmentStringsW();
  // The block is a row of null-terminated strings, ended by an empty one.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Only the given entries at the front are searched, not the inherited ones added behind them.
    bool replaced =
        std::any_of(entries.begin(), entries.begin() + static_cast<long>(environment.size()),
                    [&](const std::wstring& given) { return name_of(given) == name_of(text); });
    if (!replaced) entries.push_back(text);
  }
  FreeEnvironmentStringsW(inherited);
  std::wstring block;
  // Each entry carries its own terminator into the block; the extra null below ends the whole.
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inheritable, 0) ||
      !CreatePipe(&err_read, &err_write, &inheritable, 0)) {
    throw std::runtime_error("pipe failed");
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, hence the mutable buffer, and the flag for
  // Unicode tells it that the block is wide text.
  BOOL started = CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                nullptr, &startup, &process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    throw std::runtime_error("cannot start " + program.string());
  }
  CloseHandle(process.hThread);
  ProcessResult result;
  // Both pipes are read at once, so a child filling one is not held up while the other is read.
  std::thread err_reader([&] { result.err = drain(err_read); });
  result.out = drain(out_read);
  err_reader.join();
  // Before the process has ended, the exit code would only say that it is still active.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  // Codes above the range of int turn negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  result.status = static_cast<int>(status);
  return result;
}

}  // namespace orbilane::testing
