// Paths as text on POSIX, where a name is bytes that need not be UTF-8.
#include "orbilane/path_text.hpp"
#include "orbilane/utf8.hpp"

namespace orbilane {

std::string path_text(const std::filesystem::path& path) {
  return decode_utf8_replacing(path.native());
}

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

}  // namespace orbilane
