// The platform's file primitives behind paths.cpp; one implementation per
// platform, chosen by the build.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilane::detail {

// Reads a whole regular file. Anything else (a folder, a pipe, a device) is
// refused without blocking. Throws NotFoundError or FileSystemError.
std::string read_regular_file(const std::filesystem::path& path);

// Writes `bytes` to a fresh file beside `path`, named after `id`, and renames
// it over `path`. A destination that exists but may not be written is
// refused, as writing to it in place would be.
void replace_file_contents(const std::filesystem::path& path, std::string_view bytes,
                           std::string_view id);

// The user's home folder, or empty when unknown.
std::filesystem::path home_folder();

}  // namespace orbilane::detail
