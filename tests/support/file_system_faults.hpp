// Ways to make the file system refuse the program's writes in tests: the
// immutable attribute (which stops even root) and a small tmpfs mount
// (a full disk, or a read-only one). Linux only; each reports when this
// process cannot use it, so the test can skip with a reason.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace orbilane::testing {

namespace fs = std::filesystem;

// Sets the immutable attribute, which stops writes even by root; cleared
// again at the end of scope. Empty when the file system has no such flag.
class Immutable {
 public:
  static std::optional<Immutable> set(const fs::path& path) {
    if (!change(path, true)) return std::nullopt;
    return Immutable(path);
  }
  Immutable(Immutable&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  Immutable& operator=(Immutable&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  ~Immutable() {
    if (!path_.empty()) change(path_, false);
  }

 private:
  explicit Immutable(fs::path path) : path_(std::move(path)) {}
  static bool change(const fs::path& path, bool on) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  fs::path path_;
};

// A small tmpfs mounted on `folder` for the scope; empty when this process
// may not mount.
class SmallTmpfs {
 public:
  static std::optional<SmallTmpfs> mount(const fs::path& folder, const char* size) {
    fs::create_directories(folder);
    std::string options = std::string("size=") + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      return std::nullopt;
    }
    return SmallTmpfs(folder);
  }
  SmallTmpfs(SmallTmpfs&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
  }
  SmallTmpfs& operator=(SmallTmpfs&& other) noexcept {
    std::swap(folder_, other.folder_);
    return *this;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool make_read_only() {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  explicit SmallTmpfs(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

}  // namespace orbilane::testing
