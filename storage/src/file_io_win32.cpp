// Win32 file primitives.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/win32_handle.hpp"

namespace orbilane::detail {

// Opens disk files for reading and returns their bytes in pieces or as one string, rewriting long
// paths so that they still open. Failures come from GetLastError, so last_error has to run right
// after the failed call. The common ones become generic codes that compare equal to std::errc
// values; the rest pass through as system codes. The home folder comes from the environment alone.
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

std::wstring long_path_form(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // MAX_PATH is 260, so a path of 247 characters stays as it is and one of 248 is rewritten. A
  // path that already has the prefix must not get a second one.
  if (text.size() < MAX_PATH - 12 || text.rfind(LR"(\\?\)", 0) == 0) return text;
  // The prefix turns off the system's own path parsing, so the path must first be made absolute.
  // This call returns the size needed with the terminating null, the second one the length without
  // it.
  DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return text;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
  // The result can outgrow the buffer if the current folder changes between the two calls; the
  // path is then used as given.
  if (size == 0 || size >= full.size()) return text;
  full.resize(size);
  // \\server\data becomes \\?\UNC\server\data, while C:\data becomes \\?\C:\data below.
  if (full.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

RegularFileReader::RegularFileReader(const std::filesystem::path& path) : path_(path) {
  // Windows refuses to open a folder as "access denied"; say what it is.
  DWORD attributes = ::GetFileAttributesW(long_path_form(path).c_str());
  // A failed lookup is not reported here; the open below gives the error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
  }
  Win32Handle file(::CreateFileW(long_path_form(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_file_system_error(last_error(), path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw FileSystemError("Not a regular file: " + path_text(path));
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) throw_file_system_error(last_error(), path);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), file.get(), ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    throw_file_system_error(last_error(), path);
  }
  handle_ = reinterpret_cast<std::intptr_t>(own);
}

RegularFileReader::~RegularFileReader() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::size_t RegularFileReader::read(char* data, std::size_t size) {
  // ReadFile takes a 32-bit count, which the cast would cut short for larger sizes. A request for
  // 5 GiB reads at most 1 GiB, and the caller's loop fetches the rest.
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD count = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &count, nullptr)) {
    throw_file_system_error(last_error(), path_);
  }
  return count;
}

std::string read_regular_file(const std::filesystem::path& path) {
  RegularFileReader file(path);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(file.size()));
  std::size_t filled = 0;
  while (true) {
    // A full buffer is extended before the read, since a request for 0 bytes would look like the
    // end of the file.
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    std::size_t count = file.read(bytes.data() + filled, bytes.size() - filled);
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

std::filesystem::path home_folder() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home != nullptr && *home != L'\0')
    return home;
  return {};
}

}  // namespace orbilane::detail
