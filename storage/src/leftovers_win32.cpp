// The run lock on Windows: the lock file is open without sharing and deleted
// when it closes, which the system does for a process however it ends. A lock
// file that cannot be opened for a share conflict belongs to a living run.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "orbilane/errors.hpp"
#include "orbilane/leftovers.hpp"

namespace orbilane {

namespace {

HANDLE open_exclusive(const fs::path& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

TemporaryLock::TemporaryLock(const fs::path& folder, std::string id, const fs::path& subject)
    : path_(folder / lock_file_name(id)), id_(std::move(id)) {
  const fs::path& named = subject.empty() ? path_ : subject;
  const HANDLE handle = open_exclusive(path_, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    throw_file_system_error({static_cast<int>(::GetLastError()), std::system_category()}, named);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

TemporaryLock::~TemporaryLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

namespace detail {

DeadRunClaim::DeadRunClaim(const fs::path& folder, std::string_view id)
    : path_(folder / lock_file_name(id)) {
  const HANDLE handle = open_exclusive(path_, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    dead_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  dead_ = true;
}

DeadRunClaim::~DeadRunClaim() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace detail

}  // namespace orbilane
