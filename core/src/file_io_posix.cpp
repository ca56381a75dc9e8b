// POSIX file primitives.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/file_descriptor.hpp"
#include "orbilane/flush_group.hpp"
#include "orbilane/paths.hpp"

namespace orbilane::detail {

namespace {

// Reads regular files and writes output files through POSIX descriptors. Whole-file reading loops
// over the piecewise reader. Output goes into a temporary file beside the destination and is
// renamed over it on commit, so a failure before the rename leaves the destination as it was. A
// lone file is flushed by its own commit; a batch can close its files unflushed, flush each file
// system once and commit afterwards. Errors come from errno, so it must be read before another
// call changes it.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

RegularFileReader::RegularFileReader(const std::filesystem::path& path) : path_(path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; regular files ignore it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) throw_file_system_error(last_error(), path);
  struct stat status {};
  // The checks use the open descriptor, not the path, so the file that is checked is the one that
  // is read.
  if (::fstat(file.get(), &status) != 0) throw_file_system_error(last_error(), path);
  if (S_ISDIR(status.st_mode)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  if (!S_ISREG(status.st_mode)) {
    throw FileSystemError("Not a regular file: " + path_text(path));
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  // Taken last because a throwing constructor runs no destructor; until here the local
  // FileDescriptor does the closing.
  handle_ = ::dup(file.get());  // this object owns its own descriptor from here
  if (handle_ < 0) throw_file_system_error(last_error(), path);
}

RegularFileReader::~RegularFileReader() { ::close(static_cast<int>(handle_)); }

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
    // There must be room before each read, since a zero-byte read returns 0 and would pass for the
    // end. A 10-byte file fills the buffer, which grows to 65546; the next read gives 0 and the
    // result is cut back to 10.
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

namespace orbilane {

using detail::last_error;

OutputFile::OutputFile(const fs::path& path, std::shared_ptr<const TemporaryLock> lock,
                       std::stop_token stop)
    : lock_(std::move(lock)), path_(path), stop_(std::move(stop)) {
  check_destination(path);
  temporary_ = temporary_path(path, lock_->id());
  // O_EXCL refuses a name that exists. The destructor does not run after a throw here, so that
  // other file is not unlinked.
  handle_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle_ < 0) throw_file_system_error(last_error(), path);
}

void OutputFile::check_destination(const fs::path& path) {
  // A missing destination passes. The test for write access is needed because rename asks for
  // rights on the folder, not on the file, and would replace a write-protected file.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    throw_file_system_error(last_error(), path);
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!placed_) ::unlink(temporary_.c_str());
}

// The code is passed in by value, since the close and unlink here may overwrite errno.
void OutputFile::fail(std::error_code code) {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  ::unlink(temporary_.c_str());
  placed_ = true;  // nothing left to remove
  throw_file_system_error(code, path_);
}

void OutputFile::write(std::string_view bytes) {
  check_stop();
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count =
        ::write(static_cast<int>(handle_), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(last_error());
    }
    // A write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
    // remaining 6.
    written += static_cast<std::size_t>(count);
  }
}

void OutputFile::write_text(std::string_view text) { write(text); }

void OutputFile::close(bool durable) {
  // Lets commit follow an earlier close(false): its close(true) returns here and only the rename
  // is left.
  if (handle_ < 0) return;
  // On disk before the name points at it, so that a crash or power loss
  // leaves the old file or the new one, never an empty one.
  if (durable && ::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) fail(last_error());
  int descriptor = static_cast<int>(handle_);
  // Cleared before closing, so that fail does not close a descriptor number that may already
  // belong to another open file.
  handle_ = -1;
  if (::close(descriptor) != 0) fail(last_error());
}

void OutputFile::commit() {
  close(true);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(last_error());
  placed_ = true;
}

void sync_file_systems(const std::vector<fs::path>& folders) {
  // One descriptor for each file system among the folders.
  std::map<dev_t, std::pair<FileDescriptor, const fs::path*>> systems;
  for (const fs::path& folder : folders) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) throw_file_system_error(last_error(), folder);
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) throw_file_system_error(last_error(), folder);
    // For a file system already in the map nothing is moved, and the new descriptor closes at the
    // end of this round.
    systems.try_emplace(status.st_dev, std::move(directory), &folder);
  }
  // Writers on the same file system share one flush instead of queueing
  // one each behind the other.
  static std::mutex groups_mutex;
  static std::map<dev_t, FlushGroup> groups;
  for (auto& [device, system] : systems) {
    FlushGroup* group = nullptr;
    {
      std::lock_guard lock(groups_mutex);
      // Map entries do not move when others are added, so the pointer outlives the lock and the
      // flush runs without holding it.
      group = &groups[device];
    }
    const int descriptor = system.first.get();
    const std::error_code error = group->flush([descriptor]() -> std::error_code {
#ifdef __linux__
      if (::syncfs(descriptor) != 0) return last_error();
#else
      (void)descriptor;
      ::sync();
#endif
      return {};
    });
    if (error) throw_file_system_error(error, *system.second);
  }
}

}  // namespace orbilane
