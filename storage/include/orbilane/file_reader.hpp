// A regular file read in pieces, for a reader that must not hold the whole
// file; the platform's file primitives implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orbilane::detail {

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

}  // namespace orbilane::detail
