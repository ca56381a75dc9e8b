// Temporaries that a run keeps beside its results, and the removal of those
// that a dead run left behind. A run holds an operating-system lock on a
// small lock file named after the id that its temporaries carry; the lock
// ends with the process however it ends, so a temporary whose lock can be
// taken (or whose lock file is gone) belongs to no living run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbilane {

namespace fs = std::filesystem;

// The 32 lower-case hexadecimal digits of a fresh random version-4 UUID.
std::string random_uuid_hex();

// The lock file of an id: ".orbilane_lock_" followed by the id.
std::string lock_file_name(std::string_view id);

// Holds the lock of one id in one folder for its lifetime. Create it before
// the first temporary that carries the id; it removes its lock file when it
// ends, so remove the temporaries first.
class TemporaryLock {
 public:
  // FileSystemError when the lock file cannot be created and locked; the
  // message names `subject` (the file being made) when given, else the lock file.
  TemporaryLock(const fs::path& folder, std::string id, const fs::path& subject = {});
  ~TemporaryLock();
  TemporaryLock(const TemporaryLock&) = delete;
  TemporaryLock& operator=(const TemporaryLock&) = delete;

  const std::string& id() const { return id_; }

 private:
  fs::path path_;
  std::string id_;
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows handle
};

// The id that one of our temporary names carries: ".known_objects_mode18_{id}.csv",
// ".tycho_mode18_input_{id}", ".{name}.tmp-{id}" or a lock file. Absent for
// any other name. An id is 16 to 32 lower-case hexadecimal digits.
std::optional<std::string> temporary_id(std::string_view file_name);

// Removes from `folder` (not its subfolders) the temporaries and lock files
// of runs that are no longer alive; those of living runs, in this process or
// another, stay. Never fails: what cannot be removed stays for a later run.
void remove_dead_leftovers(const fs::path& folder);

namespace detail {

// Takes the lock of a leftover id when its run is dead. Holds it until
// destroyed, which also removes the lock file. `dead()` is false while the
// run lives, or when that cannot be told.
class DeadRunClaim {
 public:
  DeadRunClaim(const fs::path& folder, std::string_view id);
  ~DeadRunClaim();
  DeadRunClaim(const DeadRunClaim&) = delete;
  DeadRunClaim& operator=(const DeadRunClaim&) = delete;
  bool dead() const { return dead_; }

 private:
  fs::path path_;
  bool dead_ = false;
  std::intptr_t handle_ = -1;
};

}  // namespace detail

}  // namespace orbilane
