// Paths: the home folder expanded, resolved paths, folders made.
#include "orbilane/paths.hpp"

#include "file_io.hpp"
#include "orbilane/errors.hpp"

namespace orbilane {

// Only a first component that is exactly "~" is replaced: "~/a/b.csv" becomes a/b.csv under the
// home folder, while "~name/b.csv" and "a/~" come back unchanged, as does every path when no home
// folder is found.
fs::path expand_user(const fs::path& path) {
  auto first = path.begin();
  if (first == path.end() || first->native() != fs::path("~").native()) return path;
  fs::path home = detail::home_folder();
  if (home.empty()) return path;
  for (auto part = std::next(first); part != path.end(); ++part) home /= *part;
  return home;
}

fs::path resolved_path(const fs::path& path) {
  fs::path absolute = expand_user(path.empty() ? fs::path(".") : path);
  std::error_code error;
  if (absolute.is_relative()) absolute = fs::absolute(absolute, error);
  // The part that exists has its links followed and the rest is only normalized, so a file not yet
  // made resolves too.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  // "folder/" and "folder" are the same folder.
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

void create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw_file_system_error(error, folder);
}

}  // namespace orbilane
