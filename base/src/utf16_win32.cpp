// UTF-8 and UTF-16 through the system's converter.
#include <windows.h>

#include "orbilane/utf16.hpp"

namespace orbilane {

// Converts text between UTF-8 and UTF-16 with two system calls each way: the first has no output
// buffer and only counts the units needed, the second fills a string of that size.
std::wstring wide_text(std::string_view utf8) {
  // The converter treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
  return text;
}

std::string utf8_text(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(),
                        length, nullptr, nullptr);
  return text;
}

}  // namespace orbilane
