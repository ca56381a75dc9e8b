// Platform services on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.hpp"

namespace orbilane {

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Microsoft's localtime_s takes the result first and the time second, the reverse of the C11
  // function.
  localtime_s(&local, &now);
  return local;
}

}  // namespace orbilane
