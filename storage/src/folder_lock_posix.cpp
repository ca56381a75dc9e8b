// The folder lock on POSIX systems: flock on the lock file. flock belongs to
// the open file, so two threads of one run exclude each other as two runs do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/folder_lock.hpp"

namespace orbilane::detail {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileIdentity folder_identity(const fs::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) throw_file_system_error(last_error(), folder);
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FolderLockFile::FolderLockFile(const fs::path& folder) : path_(folder / FOLDER_LOCK_NAME) {
  handle_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle_ < 0) throw_file_system_error(last_error(), path_);
}

FolderLockFile::FolderLockFile(FolderLockFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      locked_(std::exchange(other.locked_, false)) {}

FolderLockFile::~FolderLockFile() {
  if (handle_ < 0) return;
  if (locked_) ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

FolderLockFile::Attempt FolderLockFile::try_lock() {
  const int fd = static_cast<int>(handle_);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR) return Attempt::busy;
    throw_file_system_error(last_error(), path_);
  }
  // The holder before us may have removed the name while we waited; a
  // lock on that file would guard nothing.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    ::flock(fd, LOCK_UN);
    return Attempt::stale;
  }
  locked_ = true;
  return Attempt::held;
}

}  // namespace orbilane::detail
