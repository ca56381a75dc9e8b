// The barrier on Windows.
#include "orbilane/file_system_sync.hpp"

namespace orbilane {

void sync_file_systems(const std::vector<fs::path>&) {
  // Each file was flushed as it was closed.
}

}  // namespace orbilane
