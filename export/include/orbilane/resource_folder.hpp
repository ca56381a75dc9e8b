// Where the program's resources (web_template/ and assets/) lie.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace orbilane {

namespace fs = std::filesystem;

// The resource folder, which holds web_template/ and assets/: the folder of
// the running executable when it holds web_template/, else ../share/orbilane
// from there when that does; the executable's folder when neither does.
fs::path resource_folder();
// The resource folder joined with `relative`; not checked, links not resolved.
fs::path resource_path(const fs::path& relative);
// The places searched for the resource folder, in order, for a program in
// `program_folder`.
std::array<fs::path, 2> _resource_folder_candidates(const fs::path& program_folder);
// The first of them that holds web_template/, if any.
std::optional<fs::path> _find_resource_folder(const fs::path& program_folder);
// Names both searched places, for an error about a missing resource.
std::string _resource_folder_note(const fs::path& program_folder);

}  // namespace orbilane
