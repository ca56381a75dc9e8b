// Platform services on Linux and other POSIX systems.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform.hpp"

namespace orbilane {

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace orbilane
