// Desktop services on Windows: opening an address with the default handler,
// thread names, program name.
// windows.h must come before shellapi.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "../desktop.hpp"
#include "../worker.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"

namespace orbilane::gui {

namespace {

// Converts in two passes: the first call, with no buffer, returns the length needed, the second
// fills the string. The size is passed explicitly, so no terminating null is counted. Empty input
// returns early because MultiByteToWideChar rejects a length of zero.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      result.data(), length);
  return result;
}

// `shown` names the target in the error message.
void shell_open(const wchar_t* target, const std::string& shown) {
  // ShellExecuteW returns an HINSTANCE only for compatibility; as a number, a value above 32 means
  // success and anything lower is an error code.
  auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL));
  if (code <= 32) {
    throw FileSystemError("The default handler could not be started (error " +
                          std::to_string(code) + "): " + shown);
  }
}

}  // namespace

void open_with_default_handler(const std::string& address) {
  shell_open(wide(address).c_str(), address);
}

// The path is already wide on Windows and goes to the shell unchanged; only the error message
// needs it as text.
void open_file_with_default_handler(const std::filesystem::path& file) {
  shell_open(file.c_str(), path_text(file));
}

// Returns nothing on success and otherwise the message to show. On success it has pointed
// TCL_LIBRARY and TK_LIBRARY at the lib folder beside the program, so it must run before an
// interpreter is created.
std::optional<std::string> locate_tcl_libraries() {
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut and reported with the buffer's full size, so a length that
  // reaches it counts as failure too.
  if (length == 0 || length >= buffer.size()) return "The program's own folder is unknown.";
  buffer.resize(length);
  const std::filesystem::path lib = std::filesystem::path(buffer).parent_path() / L"lib";
  struct Library {
    const wchar_t* variable;
    const wchar_t* folder;
    const wchar_t* first_script;
    const char* name;
  };
  for (const Library& library : {Library{L"TCL_LIBRARY", L"tcl8.6", L"init.tcl", "Tcl"},
                                 Library{L"TK_LIBRARY", L"tk8.6", L"tk.tcl", "Tk"}}) {
    const std::filesystem::path folder = lib / library.folder;
    std::error_code error;
    // One script stands for the whole library folder. The error_code overload keeps an unreadable
    // folder from throwing; it is reported like a missing one.
    if (!std::filesystem::is_regular_file(folder / library.first_script, error)) {
      return std::string(library.name) +
             "'s script library is missing or damaged: " + path_text(folder) + " has no " +
             path_text(library.first_script) + "; reinstall Orbilane.";
    }
    // Both the process environment and the C runtime's copy, which Tcl reads.
    SetEnvironmentVariableW(library.variable, folder.c_str());
    _wputenv_s(library.variable, folder.c_str());
  }
  return std::nullopt;
}

std::string running_program_name() {
  // The buffer holds 32768 characters, since a long Windows path can far exceed MAX_PATH.
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) return "orbilane.exe";
  buffer.resize(length);
  return path_text(std::filesystem::path(buffer).filename());
}

}  // namespace orbilane::gui
