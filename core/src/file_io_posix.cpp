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
#include "orbilane/paths.hpp"

namespace orbilane::detail {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }


}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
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
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw_file_system_error(last_error(), path);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

void replace_file_contents(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view id) {
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    throw_file_system_error(last_error(), path);
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  std::filesystem::path temporary = path;
  temporary.replace_filename("." + path.filename().string() + ".tmp-" + std::string(id));
  FileDescriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) throw_file_system_error(last_error(), path);
  auto fail = [&](std::error_code code) {
    ::unlink(temporary.c_str());
    throw_file_system_error(code, path);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(last_error());
    }
    written += static_cast<std::size_t>(count);
  }
  // On disk before the name points at it, so that a crash or power loss
  // leaves the old file or the new one, never an empty one.
  if (::fsync(file.get()) != 0 && errno != EINVAL) fail(last_error());
  if (!file.close()) fail(last_error());
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(last_error());
}

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace orbilane::detail
