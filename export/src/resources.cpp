// Locating the read-only resource folder: beside the executable (the build
// tree and the portable or Windows layout), else in ../share/orbilane from the
// executable's folder (an installation under a Linux prefix).
#include "orbilane/path_text.hpp"
#include "orbilane/resource_folder.hpp"
#include "platform.hpp"

namespace orbilane {

namespace {

bool holds_resources(const fs::path& folder) {
  std::error_code error;
  return fs::is_directory(folder / "web_template", error);
}

}  // namespace

std::array<fs::path, 2> _resource_folder_candidates(const fs::path& program_folder) {
  return {program_folder, (program_folder / ".." / "share" / "orbilane").lexically_normal()};
}

std::optional<fs::path> _find_resource_folder(const fs::path& program_folder) {
  for (const fs::path& candidate : _resource_folder_candidates(program_folder)) {
    if (holds_resources(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path resource_folder() {
  const fs::path program_folder = executable_path().parent_path();
  // With neither place present, paths point beside the program, so a missing
  // file is reported where a portable copy would keep it.
  return _find_resource_folder(program_folder).value_or(program_folder);
}

fs::path resource_path(const fs::path& relative) { return resource_folder() / relative; }

std::string _resource_folder_note(const fs::path& program_folder) {
  const auto candidates = _resource_folder_candidates(program_folder);
  return "the resource folder is neither beside the program in " + path_text(candidates[0]) +
         " nor in " + path_text(candidates[1]);
}

}  // namespace orbilane
