// A path as UTF-8 text and back, the same on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilane {

std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace orbilane
