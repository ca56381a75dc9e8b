// Win32 file primitives.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/win32_handle.hpp"
#include "orbilane/paths.hpp"

namespace orbilane::detail {

namespace {

// The common failures carry their portable meaning, so that messages read
// as on other systems ("No such file or directory"); the rest keep the
// system's own code and text.
std::error_code last_error() {
  const DWORD code = ::GetLastError();
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}


// A path of MAX_PATH characters or more reaches the file system in the
// "\\?\" form, which has no such limit even where the system's long-path
// setting is off. Shorter paths stay as they are.
std::wstring native(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.size() < MAX_PATH - 12 || text.rfind(LR"(\\?\)", 0) == 0) return text;
  DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return text;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return text;
  full.resize(size);
  if (full.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  // Windows refuses to open a folder as "access denied"; say what it is.
  DWORD attributes = ::GetFileAttributesW(native(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  Win32Handle file(::CreateFileW(native(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_file_system_error(last_error(), path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw FileSystemError("Not a regular file: " + path_text(path));
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) throw_file_system_error(last_error(), path);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(file.get(), bytes.data() + filled, chunk, &count, nullptr)) {
      throw_file_system_error(last_error(), path);
    }
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

void replace_file_contents(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view id) {
  DWORD attributes = ::GetFileAttributesW(native(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      throw_file_system_error(std::make_error_code(std::errc::permission_denied), path);
    }
  }
  std::filesystem::path temporary = path;
  temporary.replace_filename(L"." + path.filename().wstring() + L".tmp-" +
                             std::wstring(id.begin(), id.end()));
  const std::wstring temporary_name = native(temporary);
  Win32Handle file(::CreateFileW(temporary_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_file_system_error(last_error(), path);
  auto fail = [&](std::error_code code) {
    file.close();
    ::DeleteFileW(temporary_name.c_str());
    throw_file_system_error(code, path);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD count = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, chunk, &count, nullptr)) {
      fail(last_error());
    }
    written += count;
  }
  // On disk before the name points at it, so that a crash or power loss
  // leaves the old file or the new one, never an empty one.
  if (!::FlushFileBuffers(file.get())) fail(last_error());
  if (!file.close()) {
    std::error_code code = last_error();  // before DeleteFileW changes it
    ::DeleteFileW(temporary_name.c_str());
    throw_file_system_error(code, path);
  }
  if (!::MoveFileExW(temporary_name.c_str(), native(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code code = last_error();
    ::DeleteFileW(temporary_name.c_str());
    // Windows often says only "access denied" when another program holds
    // the destination open; asking for the file as a replacement tells the two apart.
    if (code == std::errc::permission_denied) {
      HANDLE probe = ::CreateFileW(native(path).c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        code = std::error_code(ERROR_SHARING_VIOLATION, std::system_category());
      }
      if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    }
    throw_file_system_error(code, path);
  }
}

std::filesystem::path home_folder() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home != nullptr && *home != L'\0') return home;
  return {};
}

}  // namespace orbilane::detail
