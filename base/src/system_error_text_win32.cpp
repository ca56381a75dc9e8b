// The system's description of an error code on Windows.
#include <windows.h>

#include "orbilane/errors.hpp"
#include "orbilane/utf16.hpp"

namespace orbilane {

std::string system_error_text(std::error_code code) {
  // The C++ runtime's text for Win32 codes is the C library's errno text of
  // the same number ("Broken pipe" for a sharing violation); the system
  // knows the right one.
  if (code.category() != std::system_category()) return code.message();
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code.value());
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return utf8_text(text);
}

}  // namespace orbilane
