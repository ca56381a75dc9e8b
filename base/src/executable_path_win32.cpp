// The running executable on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "orbilane/errors.hpp"
#include "orbilane/executable_path.hpp"

namespace orbilane {

// Asks Windows for the path of the running program, doubling the buffer until the whole path fits;
// a failed call leaves through throw_file_system_error with an empty path as its subject.
std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw_file_system_error(
          std::error_code(static_cast<int>(GetLastError()), std::system_category()),
          std::filesystem::path());
    }
    // A length equal to the buffer size means the path was cut off, so only a smaller one is
    // accepted.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace orbilane
