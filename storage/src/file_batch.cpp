// The files of one run, taking their names together.
#include "orbilane/file_batch.hpp"

#include <algorithm>

#include "orbilane/file_system_sync.hpp"
#include "orbilane/folder_lock.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/paths.hpp"

namespace orbilane {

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
