// Helpers shared by the fuzz harnesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orbilane::fuzzing {

namespace fs = std::filesystem;

// Memory-backed where there is such a folder: the harnesses write files on
// every run, and the writer flushes each one to the disk.
inline fs::path temporary_base() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
  return fs::temp_directory_path();
}

// A private scratch folder for this process, removed at exit.
inline const fs::path& scratch_folder() {
  static const fs::path folder = [] {
    fs::path base = temporary_base() / ("orbilane-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(temporary_base() / ("orbilane-fuzz-" + std::to_string(::getpid())), ignored);
    });
    return base;
  }();
  return folder;
}

inline void put_file(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "harness: cannot write %s\n", path.c_str());
    std::abort();
  }
}

inline std::string get_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) {
    std::fprintf(stderr, "harness: cannot read %s\n", path.c_str());
    std::abort();
  }
  return bytes;
}

// A broken property: print it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

inline void check(bool condition, const std::string& what) {
  if (!condition) fail(what);
}

// The fuzz input as an argument list: NUL bytes separate the arguments.
inline std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  return arguments;
}

}  // namespace orbilane::fuzzing
