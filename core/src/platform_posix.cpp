// Platform services on Linux and other POSIX systems.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "orbilane/errors.hpp"
#include "platform.hpp"

namespace orbilane {

// Finds the running executable through the /proc link, which must be readable or an error is
// thrown. Local time uses localtime_r, which fills the caller's own struct instead of a shared
// one.
std::filesystem::path executable_path() {
  const std::filesystem::path link = "/proc/self/exe";
  std::error_code error;
  auto target = std::filesystem::read_symlink(link, error);
  if (error) throw_file_system_error(error, link);
  return target;
}

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string system_error_text(std::error_code code) { return code.message(); }

}  // namespace orbilane
