// The run lock on POSIX systems: flock on the lock file. flock belongs to the
// open file, not to the process, so a second open in the same process (the
// window's sweep during its own Tycho run) sees the lock as held too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orbilane/errors.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane {

namespace {

// Whether the descriptor is still the file at `path`: a sweep may have
// removed the name between our open and our lock.
bool still_named(int fd, const fs::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

TemporaryLock::TemporaryLock(const fs::path& folder, std::string id, const fs::path& subject)
    : path_(folder / lock_file_name(id)), id_(std::move(id)) {
  const fs::path& named = subject.empty() ? path_ : subject;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw_file_system_error({errno, std::generic_category()}, named);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      throw_file_system_error({error, std::generic_category()}, named);
    }
    if (still_named(fd, path_)) {
      handle_ = fd;
      return;
    }
    ::close(fd);
  }
  throw FileSystemError("The lock file keeps disappearing: " + path_text(named));
}

TemporaryLock::~TemporaryLock() {
  // The name goes before the lock, so nobody can lock a file we still own.
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

namespace detail {

DeadRunClaim::DeadRunClaim(const fs::path& folder, std::string_view id)
    : path_(folder / lock_file_name(id)) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // No lock file: its run ended (a run locks before it makes temporaries).
    dead_ = errno == ENOENT;
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, path_)) {
    ::close(fd);
    return;
  }
  handle_ = fd;
  dead_ = true;
}

DeadRunClaim::~DeadRunClaim() {
  if (handle_ < 0) return;
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

}  // namespace detail

}  // namespace orbilane
