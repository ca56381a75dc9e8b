// Paths: the user's home folder expanded, resolved paths, folders made.
#pragma once

#include <filesystem>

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

}  // namespace orbilane
