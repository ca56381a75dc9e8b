// Paths as text on Windows, where a name is UTF-16 that may hold unpaired
// surrogates; the system's converter makes each one U+FFFD.
#include "orbilane/path_text.hpp"
#include "orbilane/utf16.hpp"

namespace orbilane {

std::string path_text(const std::filesystem::path& path) { return utf8_text(path.native()); }

std::string path_bytes(const std::filesystem::path& path) { return path_text(path); }

}  // namespace orbilane
