// The platform's file primitives behind paths.cpp; one implementation per
// platform, chosen by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "orbilane/file_reader.hpp"

namespace orbilane::detail {

// Reads a whole regular file. Anything else (a folder, a pipe, a device) is
// refused without blocking. Throws NotFoundError or FileSystemError.
std::string read_regular_file(const std::filesystem::path& path);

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
