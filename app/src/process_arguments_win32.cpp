// Windows hands over the arguments in the ANSI code page through argv; the
// wide command line holds every character, so it is read from there instead.
// "/?" asks for the help, as of any Windows command; no file or folder can
// have that name.
#define WIN32_LEAN_AND_MEAN
// windows.h must come before shellapi.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string_view>

#include "orbilane/utf16.hpp"
#include "process_arguments.hpp"

namespace orbilane {

std::vector<std::string> process_arguments(int argc, char** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(std::wstring_view(wide[i]) == L"/?" ? "--help" : utf8_text(wide[i]));
  }
  ::LocalFree(wide);
  return arguments;
}

}  // namespace orbilane
