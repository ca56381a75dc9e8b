// The barrier of POSIX file systems, one flush per file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "orbilane/errors.hpp"
#include "orbilane/file_descriptor.hpp"
#include "orbilane/file_system_sync.hpp"
#include "orbilane/flush_group.hpp"

namespace orbilane {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

void sync_file_systems(const std::vector<fs::path>& folders) {
  // One descriptor for each file system among the folders.
  std::map<dev_t, std::pair<FileDescriptor, const fs::path*>> systems;
  for (const fs::path& folder : folders) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) throw_file_system_error(last_error(), folder);
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) throw_file_system_error(last_error(), folder);
    systems.try_emplace(status.st_dev, std::move(directory), &folder);
  }
  // Writers on the same file system share one flush instead of queueing
  // one each behind the other.
  static std::mutex groups_mutex;
  static std::map<dev_t, FlushGroup> groups;
  for (auto& [device, system] : systems) {
    FlushGroup* group = nullptr;
    {
      std::lock_guard lock(groups_mutex);
      group = &groups[device];
    }
    const int descriptor = system.first.get();
    const std::error_code error = group->flush([descriptor]() -> std::error_code {
#ifdef __linux__
      if (::syncfs(descriptor) != 0) return last_error();
#else
      (void)descriptor;
      ::sync();
#endif
      return {};
    });
    if (error) throw_file_system_error(error, *system.second);
  }
}

}  // namespace orbilane
