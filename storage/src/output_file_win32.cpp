// OutputFile on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/text.hpp"
#include "orbilane/win32_handle.hpp"

namespace orbilane {

using detail::last_error;

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
constexpr std::intptr_t NO_HANDLE = -1;  // INVALID_HANDLE_VALUE

}  // namespace

OutputFile::OutputFile(const fs::path& path, std::shared_ptr<const TemporaryLock> lock,
                       std::stop_token stop)
    : lock_(std::move(lock)), path_(path), stop_(std::move(stop)) {
  check_destination(path);
  temporary_ = temporary_path(path, lock_->id());
  HANDLE file = ::CreateFileW(detail::long_path_form(temporary_).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_file_system_error(last_error(), path);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

void OutputFile::check_destination(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(detail::long_path_form(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    throw_file_system_error(std::make_error_code(std::errc::permission_denied), path);
  }
}

OutputFile::~OutputFile() {
  if (handle_ != NO_HANDLE) ::CloseHandle(handle_of(handle_));
  if (!placed_) ::DeleteFileW(detail::long_path_form(temporary_).c_str());
}

void OutputFile::fail(std::error_code code) {
  if (handle_ != NO_HANDLE) ::CloseHandle(handle_of(handle_));
  handle_ = NO_HANDLE;
  ::DeleteFileW(detail::long_path_form(temporary_).c_str());
  placed_ = true;  // nothing left to remove
  throw_file_system_error(code, path_);
}

void OutputFile::write(std::string_view bytes) {
  check_stop();
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD count = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data() + written, chunk, &count, nullptr)) {
      fail(last_error());
    }
    written += count;
  }
}

void OutputFile::write_text(std::string_view text) { write(to_platform_line_ends(text)); }

void OutputFile::close(bool durable) {
  if (handle_ == NO_HANDLE) return;
  // On disk before the name points at it, so that a crash or power loss
  // leaves the old file or the new one, never an empty one.
  // Windows has no barrier for a whole volume, so every file is flushed.
  (void)durable;
  if (!::FlushFileBuffers(handle_of(handle_))) fail(last_error());
  HANDLE file = handle_of(handle_);
  handle_ = NO_HANDLE;
  if (!::CloseHandle(file)) fail(last_error());
}

void OutputFile::commit() {
  close(true);
  const std::wstring destination = detail::long_path_form(path_);
  if (!::MoveFileExW(detail::long_path_form(temporary_).c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code code = last_error();
    // Windows often says only "access denied" when another program holds
    // the destination open; asking for the file as a replacement tells the two apart.
    if (code == std::errc::permission_denied) {
      HANDLE probe = ::CreateFileW(destination.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        code = std::error_code(ERROR_SHARING_VIOLATION, std::system_category());
      }
      if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    }
    fail(code);
  }
  placed_ = true;
}

}  // namespace orbilane
