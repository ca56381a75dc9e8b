// The running executable on Linux, through the kernel's link to it.
#include <filesystem>
#include <system_error>

#include "orbilane/errors.hpp"
#include "orbilane/executable_path.hpp"

namespace orbilane {

std::filesystem::path executable_path() {
  const std::filesystem::path link = "/proc/self/exe";
  std::error_code error;
  auto target = std::filesystem::read_symlink(link, error);
  if (error) throw_file_system_error(error, link);
  return target;
}

}  // namespace orbilane
