// Where the running program lies: its resources and its window module are
// found relative to it.
#pragma once

#include <filesystem>

namespace orbilane {

// The running executable's own file.
std::filesystem::path executable_path();

}  // namespace orbilane
