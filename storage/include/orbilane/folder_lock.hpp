// The lock of an output folder, which keeps the renames of one bundle of
// files apart from those of every other run writing the same folder (the
// window and a command, two commands, two nights over one tree): a folder
// holds one whole bundle at any moment, and the run that renames last
// leaves its bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace orbilane {

namespace fs = std::filesystem;

// The lock file, made in the folder while its lock is held and removed as
// the lock ends. Not a CSV, so no CSV search picks it; not a temporary's
// name, so the leftovers sweep leaves it alone. One left by a killed run is
// taken over by the next run that locks the folder.
inline constexpr std::string_view FOLDER_LOCK_NAME = ".orbilane_folder.lock";

namespace detail {

// A file's place on disk: its device or volume, and its number there.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// FileSystemError when the folder cannot be looked at.
FileIdentity folder_identity(const fs::path& folder);

// One open of a folder's lock file; its lock held or not.
class FolderLockFile {
 public:
  enum class Attempt {
    held,   // the lock is ours
    busy,   // someone else holds it, or its file is being removed: wait
    stale,  // the holder before us removed the file: open the name again
  };

  // Opens the lock file of `folder`, making it when missing. FileSystemError
  // when that fails; busy() when the file is on its way out.
  explicit FolderLockFile(const fs::path& folder);
  FolderLockFile(FolderLockFile&& other) noexcept;
  FolderLockFile& operator=(FolderLockFile&&) = delete;
  FolderLockFile(const FolderLockFile&) = delete;
  FolderLockFile& operator=(const FolderLockFile&) = delete;
  // A held lock removes the file's name before the lock ends, so that
  // nobody waiting on this file can take a lock that no longer guards it.
  ~FolderLockFile();

  // Whether the file could not be opened because it is being removed.
  bool busy() const { return handle_ == -1; }
  // Takes the lock without waiting.
  Attempt try_lock();

 private:
  fs::path path_;
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows handle
  bool locked_ = false;
};

}  // namespace detail

// Holds the locks of some folders for its lifetime: from the last check
// before a bundle's first rename to its last rename.
class FolderLocks {
 public:
  // Takes the lock of every folder, waiting while another holder, in this
  // process or another, has one. A folder named twice (in any spelling) is
  // locked once, and the locks are taken in the order of the folders'
  // identities on disk, the same in every run, so that runs locking several
  // folders never wait for each other in a circle. Once `stop` is requested
  // it stops waiting and holds none (see held()). FileSystemError when a
  // folder or its lock file cannot be opened.
  explicit FolderLocks(const std::vector<fs::path>& folders, std::stop_token stop = {});
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Every lock is held: false only when a stop came first.
  bool held() const { return held_; }

 private:
  std::vector<detail::FolderLockFile> locks_;
  bool held_ = false;
};

}  // namespace orbilane
