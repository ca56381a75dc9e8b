// The error kinds of Orbilane. Every failure the front ends expect is one of these.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orbilane {

// Common root, so a front end can catch every expected failure in one place.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operating-system file, folder or process operation failed.
class FileSystemError : public Error {
 public:
  using Error::Error;
};

// A folder, file or executable that must exist does not.
class NotFoundError : public FileSystemError {
 public:
  using FileSystemError::FileSystemError;
};

// Data or an argument is unacceptable, including text that is not valid UTF-8.
class InvalidInputError : public Error {
 public:
  using Error::Error;
};

// The folder's first image is not plate-solved or its header is incomplete.
class PlateSolveError : public InvalidInputError {
 public:
  using InvalidInputError::InvalidInputError;
};

// An outside run or its verification failed to complete.
class RunError : public Error {
 public:
  using Error::Error;
};

// Tycho was started and its process or output was rejected.
class TychoExportError : public RunError {
 public:
  using RunError::RunError;
};

// A stop was asked for (the program was interrupted): the work under way
// ended early and changed nothing that it would have replaced.
class InterruptedError : public Error {
 public:
  using Error::Error;
};

// The CSV reader rejected a field.
class CsvFormatError : public Error {
 public:
  using Error::Error;
};

// The system's own description of an error code: one line, no final full
// stop. (On Windows the C++ runtime's text for a Win32 code is the C
// library's text for the errno of the same number.)
std::string system_error_text(std::error_code code);

// Throws the error kind that fits a failed operating-system call on
// `subject` (a path's text, or the name of what was asked for):
// NotFoundError when something that must exist does not, else
// FileSystemError. The message is the system's description and the subject.
[[noreturn]] void throw_system_error(std::error_code code, std::string_view subject);

// Throws the error kind that fits a failed operating-system call on `path`:
// NotFoundError when the path (or a folder on the way) does not exist, else
// FileSystemError. The message is the system's description and the path.
[[noreturn]] void throw_file_system_error(std::error_code code, const std::filesystem::path& path);

// The message text used for a failed operating-system call.
std::string file_system_message(std::error_code code, const std::filesystem::path& path);

}  // namespace orbilane
