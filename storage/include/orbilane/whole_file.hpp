// Whole-file reading and writing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orbilane {

namespace fs = std::filesystem;

// The whole file as bytes. NotFoundError or FileSystemError on failure
// (a folder cannot be read as a file).
std::string read_file_bytes(const fs::path& path);

// The whole file as UTF-8 text with CR LF and lone CR turned into LF; a
// byte-order mark is kept. InvalidInputError for bytes that are not UTF-8.
std::string read_text_file(const fs::path& path);

// Writes the bytes as given, creating the folder of the file first. The file
// is written completely or not at all: a temporary file beside it is renamed
// over the destination. A destination that exists but may not be written is
// refused, as writing to it in place would be.
void write_bytes_file(const fs::path& path, std::string_view bytes);

// Writes UTF-8 text with every line feed as the platform's line separator.
void write_text_file(const fs::path& path, std::string_view text);

}  // namespace orbilane
