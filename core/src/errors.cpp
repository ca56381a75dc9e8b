// Error kinds for failed operating-system calls.
#include "orbilane/errors.hpp"

#include "orbilane/paths.hpp"
#include "platform.hpp"

namespace orbilane {

std::string file_system_message(std::error_code code, const std::filesystem::path& path) {
  return system_error_text(code) + ": " + path_text(path);
}

void throw_file_system_error(std::error_code code, const std::filesystem::path& path) {
  bool missing = code == std::errc::no_such_file_or_directory;
#ifdef _WIN32
  // Older runtimes do not map these Win32 codes to their portable meaning.
  missing = missing || (code.category() == std::system_category() &&
                        (code.value() == 2 || code.value() == 3));
#endif
  if (missing) {
    throw NotFoundError(file_system_message(code, path));
  }
  throw FileSystemError(file_system_message(code, path));
}

}  // namespace orbilane
