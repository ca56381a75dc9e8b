// Error kinds for failed operating-system calls.
#include "orbilane/errors.hpp"

#include "orbilane/path_text.hpp"
#include "orbilane/utf8.hpp"

namespace orbilane {

void throw_system_error(std::error_code code, std::string_view subject) {
  bool missing = code == std::errc::no_such_file_or_directory;
#ifdef _WIN32
  // Older runtimes do not map these Win32 codes to their portable meaning.
  missing = missing ||
            (code.category() == std::system_category() && (code.value() == 2 || code.value() == 3));
#endif
  // A subject handed on as bytes (a child's program name) is shown as text.
  const std::string message = system_error_text(code) + ": " + decode_utf8_replacing(subject);
  if (missing) throw NotFoundError(message);
  throw FileSystemError(message);
}

std::string file_system_message(std::error_code code, const std::filesystem::path& path) {
  return system_error_text(code) + ": " + path_text(path);
}

void throw_file_system_error(std::error_code code, const std::filesystem::path& path) {
  throw_system_error(code, path_text(path));
}

}  // namespace orbilane
