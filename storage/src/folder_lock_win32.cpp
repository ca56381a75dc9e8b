// The folder lock on Windows: LockFileEx on a handle of the lock file. Every
// run opens the file with full sharing; a lock belongs to its handle, so two
// threads of one run exclude each other as two runs do. The file is marked
// for deletion before its lock ends, and the system removes it once the
// last handle closes; until then it cannot be opened, which reads as busy.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#include <utility>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/folder_lock.hpp"
#include "orbilane/win32_handle.hpp"

namespace orbilane::detail {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The identity of an open file; absent when the system cannot tell it.
std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

Win32Handle open_for_identity(const fs::path& path, DWORD flags) {
  return Win32Handle(::CreateFileW(long_path_form(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
}

}  // namespace

FileIdentity folder_identity(const fs::path& folder) {
  // A folder opens only with backup semantics.
  const Win32Handle handle = open_for_identity(folder, FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle) throw_file_system_error(last_error(), folder);
  const std::optional<FileIdentity> identity = identity_of(handle.get());
  if (!identity) throw_file_system_error(last_error(), folder);
  return *identity;
}

FolderLockFile::FolderLockFile(const fs::path& folder) : path_(folder / FOLDER_LOCK_NAME) {
  const std::wstring name = long_path_form(path_);
  const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return;
  }
  const std::error_code error = last_error();
  // A file marked for deletion refuses to be opened or looked at, as
  // "access denied", until its last handle closes, moments later. A folder
  // or a read-only file of that name, or a folder we may not write, refuses
  // for good.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  const bool being_removed =
      attributes == INVALID_FILE_ATTRIBUTES
          ? ::GetLastError() == ERROR_ACCESS_DENIED
          : (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
  if (error != std::errc::permission_denied || !being_removed) {
    throw_file_system_error(error, path_);
  }
}

FolderLockFile::FolderLockFile(FolderLockFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      locked_(std::exchange(other.locked_, false)) {}

FolderLockFile::~FolderLockFile() {
  if (handle_ == -1) return;
  if (locked_) {
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(handle_of(handle_), FileDispositionInfo, &remove, sizeof remove);
    OVERLAPPED whole{};
    ::UnlockFileEx(handle_of(handle_), 0, 1, 0, &whole);
  }
  ::CloseHandle(handle_of(handle_));
}

FolderLockFile::Attempt FolderLockFile::try_lock() {
  OVERLAPPED whole{};
  if (!::LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                    0, &whole)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Attempt::busy;
    throw_file_system_error(last_error(), path_);
  }
  // The holder before us may have removed the file while we waited (or
  // someone deleted it by hand); a lock on that file would guard nothing.
  const Win32Handle named = open_for_identity(path_, 0);
  const std::optional<FileIdentity> ours = identity_of(handle_of(handle_));
  if (!named || !ours || identity_of(named.get()) != ours) {
    OVERLAPPED unlock{};
    ::UnlockFileEx(handle_of(handle_), 0, 1, 0, &unlock);
    return Attempt::stale;
  }
  locked_ = true;
  return Attempt::held;
}

}  // namespace orbilane::detail
