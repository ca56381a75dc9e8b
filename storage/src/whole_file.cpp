// Whole-file reading and writing.
#include "orbilane/whole_file.hpp"

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

std::string read_file_bytes(const fs::path& path) { return detail::read_regular_file(path); }

std::string read_text_file(const fs::path& path) {
  std::string bytes = read_file_bytes(path);
  if (auto offset = find_invalid_utf8(bytes)) {
    throw InvalidInputError("Text is not valid UTF-8 (byte " + std::to_string(*offset) +
                            "): " + path_text(path));
  }
  // Line ends become "\n"; the stretches between carriage returns are
  // moved whole, and a file without one is returned as it was read.
  std::size_t cr = bytes.find('\r');
  if (cr == std::string::npos) return bytes;
  std::string text;
  text.reserve(bytes.size());
  std::size_t from = 0;
  while (cr != std::string::npos) {
    text.append(bytes, from, cr - from);
    text.push_back('\n');
    from = cr + 1;
    if (from < bytes.size() && bytes[from] == '\n') ++from;
    cr = bytes.find('\r', from);
  }
  text.append(bytes, from);
  return text;
}

void write_bytes_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) create_folders(path.parent_path());
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

void write_text_file(const fs::path& path, std::string_view text) {
  write_bytes_file(path, to_platform_line_ends(text));
}

}  // namespace orbilane
