// The platform's file primitives behind paths.cpp; one implementation per
// platform, chosen by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orbilane::detail {

// Reads a whole regular file. Anything else (a folder, a pipe, a device) is
// refused without blocking. Throws NotFoundError or FileSystemError.
std::string read_regular_file(const std::filesystem::path& path);

// A regular file read front to back in pieces. Anything else (a folder, a
// pipe, a device) is refused on opening without blocking. Throws
// NotFoundError or FileSystemError.
class RegularFileReader {
 public:
  explicit RegularFileReader(const std::filesystem::path& path);
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;
  ~RegularFileReader();

  // Up to `size` more bytes into `data`; 0 at the end of the file.
  std::size_t read(char* data, std::size_t size);
  // The size when opened.
  std::uint64_t size() const { return size_; }

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// The user's home folder, or empty when unknown.
std::filesystem::path home_folder();

#ifdef _WIN32
// The last Win32 error; the common failures carry their portable meaning,
// so that messages read as on other systems ("No such file or directory"),
// the rest keep the system's own code and text.
std::error_code last_error();

// A path of MAX_PATH characters or more in the "\\?\" form, which has no
// such limit even where the system's long-path setting is off. Shorter
// paths stay as they are.
std::wstring long_path_form(const std::filesystem::path& path);
#endif

}  // namespace orbilane::detail
