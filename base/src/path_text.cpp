// Paths from UTF-8 text.
#include "orbilane/path_text.hpp"

namespace orbilane {

std::filesystem::path path_from_text(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace orbilane
