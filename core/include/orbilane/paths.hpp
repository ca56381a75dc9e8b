// Paths and whole-file reading and writing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "orbilane/path_text.hpp"

namespace orbilane {

namespace fs = std::filesystem;


// A leading "~" expanded to the user's home folder.
fs::path expand_user(const fs::path& path);

// Absolute, with a leading "~" expanded and symbolic links resolved as far as
// the path exists; a missing tail is kept as written, not an error.
fs::path resolved_path(const fs::path& path);

// Creates the folder with all missing parents; an existing folder is fine.
void create_folders(const fs::path& folder);

// The whole file as bytes. NotFoundError or FileSystemError on failure
// (a folder cannot be read as a file).
std::string read_file_bytes(const fs::path& path);

// The whole file as UTF-8 text with CR LF and lone CR turned into LF; a
// byte-order mark is kept. InvalidInputError for bytes that are not UTF-8.
std::string read_text_file(const fs::path& path);

// Writes the bytes as given, creating the folder of the file first. The file
// is written completely or not at all: a temporary file beside it is renamed
// over the destination.
void write_bytes_file(const fs::path& path, std::string_view bytes);

// Writes UTF-8 text with every line feed as the platform's line separator.
void write_text_file(const fs::path& path, std::string_view text);

}  // namespace orbilane
