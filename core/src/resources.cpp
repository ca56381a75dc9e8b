// Locating the read-only resource folder installed beside the executable.
#include "orbilane/exports.hpp"
#include "platform.hpp"

namespace orbilane {

fs::path resource_folder() { return executable_path().parent_path(); }

fs::path resource_path(const fs::path& relative) { return resource_folder() / relative; }

}  // namespace orbilane
