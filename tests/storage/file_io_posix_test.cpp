// Writing a file whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "orbilane/errors.hpp"
#include "orbilane/whole_file.hpp"
#include "support/file_system_faults.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::Immutable;
using testing::read_file;
using testing::SmallTmpfs;
using testing::TempDir;
using testing::write_file;

// The order of a directory_iterator is unspecified, so the names are sorted to make two listings
// comparable. It also returns dot files, so a hidden temporary would be noticed.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A reader that opened the old file keeps reading the old file: the new
// contents arrive under the name in one step, never over the old bytes.
TEST(WriteBytesFile, ReplacesTheFileInOneStep) {
  TempDir dir;
  const fs::path path = dir / "result.txt";
  write_file(path, "old contents");
  // The descriptor stays tied to the old file even after its name points to another one. Had the
  // bytes been overwritten in place, the read below would return the new ones.
  int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  write_bytes_file(path, "new");
  char buffer[32] = {};
  ssize_t count = ::pread(reader, buffer, sizeof buffer, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "old contents");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"result.txt"});
}

// A write that fails leaves the destination as it was and nothing beside it.
TEST(WriteBytesFile, FailureLeavesNoTraces) {
  struct Case {
    const char* name;
    // Prepares the folder; returns the destination, or nothing to skip.
    std::function<std::optional<fs::path>(const fs::path&)> prepare;
    int error;
    std::string bytes = "new contents";
  };
  // These live outside the cases because the prepare functions fill them by reference, and the
  // protection or mount has to last until the write has been tried.
  std::optional<Immutable> immutable;
  std::optional<SmallTmpfs> mount;
  const Case cases[] = {
      {"destination is a folder",
       [](const fs::path& folder) -> std::optional<fs::path> {
         // The inner folder keeps the destination from being empty, so it can neither be replaced
         // by a file nor quietly removed as an empty folder.
         fs::create_directories(folder / "out.txt" / "inside");
         return folder / "out.txt";
       },
       EISDIR},
      {"destination is immutable",
       [&](const fs::path& folder) -> std::optional<fs::path> {
         // The old contents go in first; once the flag is set, the file can no longer be written.
         write_file(folder / "out.txt", "old");
         immutable = Immutable::set(folder / "out.txt");
         if (!immutable) return std::nullopt;
         return folder / "out.txt";
       },
       EPERM},
      {"folder is immutable",
       [&](const fs::path& folder) -> std::optional<fs::path> {
         write_file(folder / "out.txt", "old");
         // Here the folder itself is locked, so no new name can be created in it and none
         // replaced.
         immutable = Immutable::set(folder);
         if (!immutable) return std::nullopt;
         return folder / "out.txt";
       },
       EPERM},
      {"disk full",
       [&](const fs::path& folder) -> std::optional<fs::path> {
         // The mount comes before the old file, since it hides whatever the folder held. The 64
         // KiB to be written cannot fit in 16 KiB, while the few old bytes do.
         mount = SmallTmpfs::mount(folder, "16k");
         if (!mount) return std::nullopt;
         write_file(folder / "out.txt", "old");
         return folder / "out.txt";
       },
       ENOSPC, std::string(64 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    std::optional<fs::path> destination = c.prepare(folder);
    if (!destination) {
      std::cout << "[ SKIPPED  ] " << c.name << ": not possible here (" << std::strerror(errno)
                << ")\n";
      continue;
    }
    // Listed after the preparation, so the destination itself is included and any additional name
    // later is a leftover.
    const std::vector<std::string> before = names_in(folder);
    const std::string old = fs::is_regular_file(*destination) ? read_file(*destination) : "";
    try {
      write_bytes_file(*destination, c.bytes);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error.what(), file_system_message(std::error_code(c.error, std::generic_category()),
                                                  *destination))
          << c.name;
    }
    // The flag has to go before the TempDir is destroyed at the end of this round, as immutable
    // entries cannot be deleted.
    immutable.reset();
    EXPECT_EQ(names_in(folder), before) << c.name << ": a temporary file was left";
    if (fs::is_regular_file(*destination)) {
      EXPECT_EQ(read_file(*destination), old) << c.name;
    }
    // Unmounting discards the tmpfs contents, so it waits until names and bytes are checked, yet
    // has to precede the removal of the folder it is mounted on.
    mount.reset();
  }
}

}  // namespace
}  // namespace orbilane
