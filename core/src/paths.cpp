// Paths as text, resolved paths, and whole-file reading and writing.
#include "orbilane/paths.hpp"

#include <algorithm>

#include "file_io.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/folder_lock.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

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

std::string read_file_bytes(const fs::path& path) { return detail::read_regular_file(path); }

std::string read_text_file(const fs::path& path) {
  std::string bytes = read_file_bytes(path);
  if (auto offset = find_invalid_utf8(bytes)) {
    throw InvalidInputError("Text is not valid UTF-8 (byte " + std::to_string(*offset) +
                            "): " + path_text(path));
  }
  // Line ends become "\n"; the stretches between carriage returns are
  // moved whole, and a file without one is returned as it was read.
  std::size_t cr = bytes.find('\r');
  if (cr == std::string::npos) return bytes;
  std::string text;
  text.reserve(bytes.size());
  std::size_t from = 0;
  while (cr != std::string::npos) {
    text.append(bytes, from, cr - from);
    text.push_back('\n');
    from = cr + 1;
    if (from < bytes.size() && bytes[from] == '\n') ++from;
    cr = bytes.find('\r', from);
  }
  text.append(bytes, from);
  return text;
}

void write_bytes_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) create_folders(path.parent_path());
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

void write_text_file(const fs::path& path, std::string_view text) {
  write_bytes_file(path, to_platform_line_ends(text));
}

void throw_if_writing_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) {
    throw InterruptedError("Writing the result files was interrupted; no result file was changed.");
  }
}

namespace {

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Whether something, even a dangling link, has the name; a name that cannot
// be looked up counts as free, and making it fails with the reason.
bool is_taken(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

fs::path OutputFile::temporary_path(const fs::path& path, std::string_view id) {
  fs::path name(".");
  name += path.filename();
  name += ".tmp-";
  name += std::string(id);
  fs::path temporary = path;
  temporary.replace_filename(name);
  return temporary;
}

OutputFile::OutputFile(const fs::path& path, std::stop_token stop)
    : OutputFile(path,
                 std::make_shared<const TemporaryLock>(folder_of(path), random_uuid_hex(), path),
                 std::move(stop)) {}

void OutputFile::check_stop() const { throw_if_writing_stopped(stop_); }

OutputFile& FileBatch::add(const fs::path& path) {
  if (path.has_parent_path()) create_folders(path.parent_path());
  // The temporaries in one folder share a lock: each lock is one more file
  // to create and remove.
  const fs::path folder = folder_of(path);
  auto lock = std::find_if(locks_.begin(), locks_.end(),
                           [&folder](const auto& entry) { return entry.first == folder; });
  if (lock == locks_.end()) {
    lock = locks_.emplace(locks_.end(), folder,
                          std::make_shared<const TemporaryLock>(folder, random_uuid_hex(), path));
  }
  return *files_.emplace_back(std::make_unique<OutputFile>(path, lock->second, stop_));
}

std::vector<OutputFile*> FileBatch::add(const std::vector<fs::path>& paths) {
  // The folders without a lock of this batch yet, each with its first file.
  // Nothing is made, not even a folder, until every destination has passed.
  std::vector<std::pair<fs::path, const fs::path*>> unlocked;
  for (const fs::path& path : paths) {
    OutputFile::check_destination(path);
    const fs::path folder = folder_of(path);
    const auto has = [&folder](const auto& entry) { return entry.first == folder; };
    if (std::none_of(locks_.begin(), locks_.end(), has) &&
        std::none_of(unlocked.begin(), unlocked.end(), has)) {
      unlocked.emplace_back(folder, &path);
    }
  }
  // Where a barrier writes folders in place (ext4 without a journal), a name
  // looked up in a folder while the folder is being written waits for the
  // disk, and making a name looks it up. So every name a new lock brings
  // into its folder, the lock's own and its temporaries', is found free
  // before the first is made: the folder then changes in one short burst,
  // of names already known to be absent.
  for (const auto& [folder, first] : unlocked) {
    if (first->has_parent_path()) create_folders(folder);
    const auto is_free = [&, &folder = folder](const std::string& id) {
      if (is_taken(folder / lock_file_name(id))) return false;
      return std::none_of(paths.begin(), paths.end(), [&](const fs::path& path) {
        return folder_of(path) == folder && is_taken(OutputFile::temporary_path(path, id));
      });
    };
    std::string id = random_uuid_hex();
    while (!is_free(id)) id = random_uuid_hex();
    locks_.emplace_back(folder, std::make_shared<const TemporaryLock>(folder, id, *first));
  }
  std::vector<OutputFile*> files;
  files.reserve(paths.size());
  for (const fs::path& path : paths) files.push_back(&add(path));
  return files;
}

void FileBatch::commit() {
  if (files_.empty()) return;
  close_files();
  sync_file_systems(folders());
  place();
}

std::vector<fs::path> FileBatch::folders() const {
  std::vector<fs::path> folders;
  folders.reserve(locks_.size());
  for (const auto& [folder, lock] : locks_) folders.push_back(folder);
  return folders;
}

void FileBatch::close_files() {
  for (auto& file : files_) file->close(false);
}

void FileBatch::place() {
  {
    // Another run's renames into these folders end before ours begin, and
    // ours before its next: each folder holds one whole bundle, the one
    // renamed last.
    const FolderLocks held(folders(), stop_);
    // The barrier, or the wait for the folders, may take a while; a stop
    // that came meanwhile still finds every destination as it was.
    throw_if_writing_stopped(stop_);
    for (auto& file : files_) file->commit();
  }
  files_.clear();
  locks_.clear();
}

}  // namespace orbilane
