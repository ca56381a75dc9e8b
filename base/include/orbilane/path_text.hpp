// A path as UTF-8 text and back, the same on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilane {

// The path as valid UTF-8 text, for everything that shows or writes it:
// bytes of a POSIX name that are not UTF-8, and unpaired surrogates of a
// Windows name, become U+FFFD. Not for going back to the file system.
std::string path_text(const std::filesystem::path& path);

// The path as the bytes that name it: a POSIX path's own bytes, which need
// not be UTF-8; on Windows its UTF-8 form. For what hands the path on to the
// system, a child's arguments or a percent-encoded address, never for text.
std::string path_bytes(const std::filesystem::path& path);

// The path that UTF-8 text (or, on POSIX, any bytes) names.
std::filesystem::path path_from_text(std::string_view utf8);

}  // namespace orbilane
