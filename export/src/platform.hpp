// The few operating-system services the exports ask for that the standard
// library lacks; each platform has its own source file.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "orbilane/executable_path.hpp"

namespace orbilane {

// The current local date and time.
std::tm local_time_now();

}  // namespace orbilane
