// Taking the locks of several folders in a common order, and waiting for
// them; the lock itself is the platform's (folder_lock_posix.cpp,
// folder_lock_win32.cpp).
#include "orbilane/folder_lock.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace orbilane {

namespace {

using detail::FolderLockFile;

// The lock of one folder, or nothing once `stop` is requested. A lock is
// held only for a bundle's renames, so polling finds it free soon; unlike a
// blocking wait, it lets a stop end the wait.
std::optional<FolderLockFile> take(const fs::path& folder, const std::stop_token& stop) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    FolderLockFile file(folder);
    for (;;) {
      const FolderLockFile::Attempt attempt =
          file.busy() ? FolderLockFile::Attempt::busy : file.try_lock();
      if (attempt == FolderLockFile::Attempt::held) return file;
      if (attempt == FolderLockFile::Attempt::stale) break;  // a fresh file under the name
      if (stop.stop_requested()) return std::nullopt;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds{16});
      if (file.busy()) break;  // open the name again
    }
  }
}

}  // namespace

FolderLocks::FolderLocks(const std::vector<fs::path>& folders, std::stop_token stop) {
  std::vector<std::pair<detail::FileIdentity, const fs::path*>> order;
  order.reserve(folders.size());
  for (const fs::path& folder : folders)
    order.emplace_back(detail::folder_identity(folder), &folder);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  order.erase(std::unique(order.begin(), order.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              order.end());
  locks_.reserve(order.size());
  for (const auto& [identity, folder] : order) {
    std::optional<FolderLockFile> lock = take(*folder, stop);
    if (!lock) {
      locks_.clear();
      return;
    }
    locks_.push_back(std::move(*lock));
  }
  held_ = true;
}

}  // namespace orbilane
