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

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}


}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  Win32Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  DWORD attributes = ::GetFileAttributesW(path.c_str());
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
  Win32Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_file_system_error(last_error(), path);
  auto fail = [&](std::error_code code) {
    file.close();
    ::DeleteFileW(temporary.c_str());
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
    ::DeleteFileW(temporary.c_str());
    throw_file_system_error(code, path);
  }
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code code = last_error();
    ::DeleteFileW(temporary.c_str());
    throw_file_system_error(code, path);
  }
}

std::filesystem::path home_folder() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home != nullptr && *home != L'\0') return home;
  return {};
}

}  // namespace orbilane::detail
