// Win32 file primitives.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <random>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/win32_handle.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane::detail {

namespace {

// Reads regular files and writes output files through Win32 handles. Output goes into a
// hidden-style temporary name in the destination's folder, is flushed and closed, and then moved
// over the destination, so a failure before the move leaves the old file in place. The destructor
// removes a temporary that was not placed. Handles are stored as integers, with -1 for none in
// OutputFile. Errors come from GetLastError, which must be read before another call changes it.
std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::wstring random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring text(16, L'0');
  std::uint64_t bits = generator();
  // Each digit takes the lowest four bits, so the 64 bits fill exactly 16 digits; a value ending
  // in 0x3a gives text starting with "a3".
  for (wchar_t& c : text) {
    c = digits[bits & 0xF];
    bits >>= 4;
  }
  return text;
}

}  // namespace

RegularFileReader::RegularFileReader(const std::filesystem::path& path) : path_(path) {
  Win32Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_file_system_error(last_error(), path);
  // Pipes and consoles can be opened by name too, and only the handle's type tells them from disk
  // files.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw FileSystemError("Not a regular file: " + path_text(path));
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) throw_file_system_error(last_error(), path);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  HANDLE own = nullptr;
  // The duplicate is made after all checks, because a throwing constructor runs no destructor and
  // the local Win32Handle must close the file until then.
  if (!::DuplicateHandle(::GetCurrentProcess(), file.get(), ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    throw_file_system_error(last_error(), path);
  }
  handle_ = reinterpret_cast<std::intptr_t>(own);
}

RegularFileReader::~RegularFileReader() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::size_t RegularFileReader::read(char* data, std::size_t size) {
  // ReadFile counts in 32 bits. Without the cap a request of 4294967296 bytes would become 0 and
  // look like the end of the file; with it, callers get at most 1 GiB and must loop.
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
    // Room is made before each read, as a read of zero bytes would be taken for the end. The extra
    // space is cut off after the loop.
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    std::size_t count = file.read(bytes.data() + filled, bytes.size() - filled);
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

// If the write throws, the destructor deletes the temporary and the old contents stay.
void replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

std::filesystem::path home_folder() {
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home != nullptr && *home != L'\0') return home;
  return {};
}

}  // namespace orbilane::detail

namespace orbilane {

using detail::last_error;

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
constexpr std::intptr_t NO_HANDLE = -1;  // INVALID_HANDLE_VALUE

}  // namespace

OutputFile::OutputFile(const fs::path& path) : path_(path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A failed lookup, as for a destination that does not exist yet, goes on to creating the
  // temporary.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw_file_system_error(std::make_error_code(std::errc::is_a_directory), path);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      throw_file_system_error(std::make_error_code(std::errc::permission_denied), path);
    }
  }
  temporary_ = path;
  // The temporary stays in the same folder because the move in commit does not allow copying to
  // another volume. For "out.csv" the name is ".out.csv.tmp-" and 16 hex digits.
  temporary_.replace_filename(L"." + path.filename().wstring() + L".tmp-" + detail::random_suffix());
  // CREATE_NEW fails if the name exists, and share mode 0 keeps others from opening the file while
  // it is written.
  HANDLE file = ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw_file_system_error(last_error(), path);
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

OutputFile::~OutputFile() {
  if (handle_ != NO_HANDLE) ::CloseHandle(native(handle_));
  if (!placed_) ::DeleteFileW(temporary_.c_str());
}

void OutputFile::fail(std::error_code code) {
  if (handle_ != NO_HANDLE) ::CloseHandle(native(handle_));
  handle_ = NO_HANDLE;
  ::DeleteFileW(temporary_.c_str());
  placed_ = true;  // nothing left to remove
  throw_file_system_error(code, path_);
}

void OutputFile::write(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // WriteFile also counts in 32 bits, so 3 GiB go out in at least three rounds.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD count = 0;
    if (!::WriteFile(native(handle_), bytes.data() + written, chunk, &count, nullptr)) {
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
  if (!::FlushFileBuffers(native(handle_))) fail(last_error());
  HANDLE file = native(handle_);
  // Cleared before closing, so that fail does not close the same handle again.
  handle_ = NO_HANDLE;
  if (!::CloseHandle(file)) fail(last_error());
}

void OutputFile::commit() {
  close(true);
  if (!::MoveFileExW(temporary_.c_str(), path_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(last_error());
  }
  // The temporary name is gone after the move, so the destructor has nothing to delete.
  placed_ = true;
}

void sync_file_system(const fs::path&) {
  // Each file was flushed as it was closed.
}

}  // namespace orbilane
