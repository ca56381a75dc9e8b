// POSIX file primitives.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/file_descriptor.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane::detail {

namespace {

// Opens a file, checks on the open descriptor that it is a regular one, and hands out its bytes in
// pieces; read_regular_file builds on that to return the whole content as one string. Failed
// system calls leave their reason in errno, so last_error has to run before another call can
// change it. home_folder stands apart: it asks the environment first, then the user database.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

RegularFileReader::RegularFileReader(const std::filesystem::path& path) : path_(path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) throw_file_system_error(last_error(), path);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw_file_system_error(last_error(), path);
  if (S_ISDIR(status.st_mode)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  if (!S_ISREG(status.st_mode)) {
    throw FileSystemError("Not a regular file: " + path_text(path));
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  handle_ = ::dup(file.get());  // this object owns its own descriptor from here
  // A throw from the constructor skips the destructor, so a failed handle_ never reaches close.
  if (handle_ < 0) throw_file_system_error(last_error(), path);
}

RegularFileReader::~RegularFileReader() { ::close(static_cast<int>(handle_)); }

// May return fewer bytes than asked for, so callers loop; for a size above 0, a result of 0 means
// the end of the file.
std::size_t RegularFileReader::read(char* data, std::size_t size) {
  while (true) {
    ssize_t count = ::read(static_cast<int>(handle_), data, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw_file_system_error(last_error(), path_);
  }
}

std::string read_regular_file(const std::filesystem::path& path) {
  RegularFileReader file(path);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(file.size()));
  std::size_t filled = 0;
  while (true) {
    // A read of 0 bytes would pass for the end of the file, so there must be room left. A 10-byte
    // file fills the string, extends it to 65546, reads 0 and is cut back to 10.
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    std::size_t count = file.read(bytes.data() + filled, bytes.size() - filled);
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace orbilane::detail
