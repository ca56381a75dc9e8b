// The barrier that puts closed files on disk.
#pragma once

#include <filesystem>
#include <vector>

namespace orbilane {

namespace fs = std::filesystem;

// Puts every closed file of the folders' file systems on disk, each file
// system once: one barrier for a bundle of files instead of one per file.
void sync_file_systems(const std::vector<fs::path>& folders);

}  // namespace orbilane
