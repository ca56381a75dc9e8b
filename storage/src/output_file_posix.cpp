// OutputFile on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orbilane/errors.hpp"
#include "orbilane/output_file.hpp"

namespace orbilane {

namespace {

// Writes to a temporary beside the destination and renames it into place on commit, so the old
// file stays whole until then. The order is construction, writes, commit; destruction without a
// commit removes the temporary. handle_ is -1 once closed, and placed_ says that no temporary is
// left to remove; fail sets both before it throws.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

OutputFile::OutputFile(const fs::path& path, std::shared_ptr<const TemporaryLock> lock,
                       std::stop_token stop)
    : lock_(std::move(lock)), path_(path), stop_(std::move(stop)) {
  check_destination(path);
  temporary_ = temporary_path(path, lock_->id());
  // O_EXCL turns an existing file of that name into an error instead of writing over it.
  handle_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle_ < 0) throw_file_system_error(last_error(), path);
}

// rename needs write permission on the folder, not on the file, so without this check a read-only
// destination would be replaced. A missing destination passes.
void OutputFile::check_destination(const fs::path& path) {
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
  // lock_ is released after this body, so the temporary goes before the lock can end.
  if (!placed_) ::unlink(temporary_.c_str());
}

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
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at offset 4 with
    // 6 left.
    ssize_t count =
        ::write(static_cast<int>(handle_), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(last_error());
    }
    written += static_cast<std::size_t>(count);
  }
}

void OutputFile::write_text(std::string_view text) { write(text); }

void OutputFile::close(bool durable) {
  // A second call does nothing, so after close(false) the close in commit adds no fsync.
  if (handle_ < 0) return;
  // On disk before the name points at it, so that a crash or power loss
  // leaves the old file or the new one, never an empty one.
  if (durable && ::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) fail(last_error());
  int descriptor = static_cast<int>(handle_);
  // Cleared first, so that after a failed close, fail does not close a number that may already
  // belong to another file.
  handle_ = -1;
  if (::close(descriptor) != 0) fail(last_error());
}

void OutputFile::commit() {
  close(true);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(last_error());
  placed_ = true;
}

}  // namespace orbilane
