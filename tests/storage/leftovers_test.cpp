// Temporaries of runs: which names are ours, and which leftovers a later run
// removes (those of dead runs) or keeps (those of runs alive in this or
// another process).
#include "orbilane/leftovers.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>

#include "orbilane/errors.hpp"
#include "orbilane/file_batch.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/whole_file.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::TempDir;
using testing::write_file;

const std::string ID_A = "0123456789abcdef0123456789abcdef";

TEST(TemporaryId, KnowsOnlyOurTemporaryNames) {
  const struct {
    std::string name;
    std::optional<std::string> id;
  } cases[] = {
      {".known_objects_mode18_" + ID_A + ".csv", ID_A},
      {".tycho_mode18_input_" + ID_A, ID_A},
      {".orbilane_minmax.json.tmp-" + ID_A, ID_A},
      {".orbilane_minmax.json.tmp-0123456789abcdef", "0123456789abcdef"},
      {".orbilane_lock_" + ID_A, ID_A},
      {"known_objects_mode18_" + ID_A + ".csv", std::nullopt},  // not hidden
      {".known_objects_mode18_" + ID_A + ".txt", std::nullopt},
      {".known_objects_mode18_0123ABCDEF0123456789.csv", std::nullopt},  // upper case
      {".tycho_mode18_input_0123", std::nullopt},                        // too short
      {".tycho_mode18_input_" + ID_A + "0", std::nullopt},               // too long
      {"notes.tmp-" + ID_A, std::nullopt},
      {".tmp-" + ID_A, std::nullopt},
      {".report.tmp-" + ID_A + ".csv", std::nullopt},
      {"known_objects.csv", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temporary_id(c.name), c.id) << c.name;
  }
}

#ifdef _WIN32
// Holds a lock in a process of its own (lock_holder.exe, beside this
// program) until the test ends that process from outside, as a killed run
// ends: the system then closes its handles.
class LockInOtherProcess {
 public:
  LockInOtherProcess(const fs::path& folder, const std::string& id) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path holder = fs::path(self).parent_path() / "lock_holder.exe";
    std::wstring line = L"\"" + holder.wstring() + L"\" \"" + folder.wstring() + L"\" " +
                        std::wstring(id.begin(), id.end());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    ::CreatePipe(&out_read, &out_write, &inheritable, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(holder.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(out_write);
    EXPECT_TRUE(started) << "cannot start " << holder.string();
    if (started) {
      ::CloseHandle(process.hThread);
      process_ = process.hProcess;
      // Its first line, or what it said before it failed (the pipe closes).
      std::string said;
      char buffer[256];
      DWORD count = 0;
      while (said.find('\n') == std::string::npos &&
             ::ReadFile(out_read, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        said.append(buffer, count);
      }
      EXPECT_EQ(said, "locked" + std::string(testing::LINE_END));
    }
    ::CloseHandle(out_read);
  }
  void end() {
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 1);
    EXPECT_EQ(::WaitForSingleObject(process_, 30000), WAIT_OBJECT_0);
    ::CloseHandle(process_);
    process_ = nullptr;
  }
  ~LockInOtherProcess() { end(); }
  LockInOtherProcess(const LockInOtherProcess&) = delete;
  LockInOtherProcess& operator=(const LockInOtherProcess&) = delete;

 private:
  HANDLE process_ = nullptr;
};
#else
// Holds a lock in a child process until the test lets it go; the child then
// ends without removing anything, as a killed run would.
class LockInOtherProcess {
 public:
  LockInOtherProcess(const fs::path& folder, const std::string& id) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // Never destroyed: _exit leaves the lock file as a killed run would.
      static std::optional<TemporaryLock> lock;
      lock.emplace(folder, id);
      (void)!::write(ready[1], "x", 1);
      char byte;
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  void end() {
    if (pid_ <= 0) return;
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~LockInOtherProcess() { end(); }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};
#endif

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RemoveDeadLeftovers, RemovesWhatDeadRunsLeftAndKeepsWhatLivingRunsHold) {
  TempDir dir;
  const fs::path folder = dir.path();
  const std::string dead = "dddddddddddddddddddddddddddddddd";
  const std::string unlocked = "eeeeeeeeeeeeeeee";
  const std::string here = random_uuid_hex();
  const std::string there = random_uuid_hex();

  // A run killed outright: its lock file is there, but nobody holds it.
  write_file(folder / lock_file_name(dead), "");
  write_file(folder / (".known_objects_mode18_" + dead + ".csv"), "partial");
  const fs::path staging = folder / (".tycho_mode18_input_" + dead);
  write_file(staging / "m01.fits", "image");
  fs::permissions(staging / "m01.fits", fs::perms::owner_read);
  // A temporary whose lock file is gone: no living run has it.
  write_file(folder / (".orbilane_minmax.json.tmp-" + unlocked), "half");
  // Runs still going, in this process and in another one.
  std::optional<TemporaryLock> own(std::in_place, folder, here);
  write_file(folder / (".orbilane_minmax.csv.tmp-" + here), "writing");
  LockInOtherProcess other(folder, there);
  write_file(folder / (".known_objects_mode18_" + there + ".csv"), "exporting");
  // Not ours at all.
  write_file(folder / "notes.tmp-1", "mine");
  write_file(folder / ".hidden", "mine");

  remove_dead_leftovers(folder);
  std::vector<std::string> expected = {
      ".hidden",
      ".known_objects_mode18_" + there + ".csv",
      ".orbilane_minmax.csv.tmp-" + here,
      lock_file_name(here),
      lock_file_name(there),
      "notes.tmp-1",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);

  // Once both runs have ended, their leftovers go too.
  own.reset();
  other.end();
  remove_dead_leftovers(folder);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".hidden", "notes.tmp-1"}));
}

TEST(RemoveDeadLeftovers, WritingAFileLeavesNeitherLockNorTemporary) {
  TempDir dir;
  write_bytes_file(dir / "out.json", "{}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});
}

// A batch's temporaries in one folder share one lock; each folder it writes
// to gets its own, which a sweep there must find while the batch is open.
// Files are added to a batch one at a time or begun together.
class BatchLocks : public ::testing::TestWithParam<bool> {};

TEST_P(BatchLocks, KeepTheTemporariesOfAnOpenBatchInEachOfItsFolders) {
  const bool together = GetParam();
  TempDir dir;
  const fs::path first = dir / "first";
  const fs::path second = dir / "second";
  const std::vector<fs::path> paths{first / "a.json", first / "b.txt", second / "c.csv"};
  FileBatch batch;
  std::vector<OutputFile*> files;
  if (together) {
    files = batch.add(paths);
  } else {
    for (const fs::path& path : paths) files.push_back(&batch.add(path));
  }
  ASSERT_EQ(files.size(), paths.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    EXPECT_EQ(files[k]->path(), paths[k]);
    files[k]->write(path_text(paths[k].filename()));
  }
  batch.close_files();

  const auto locks_in = [&](const fs::path& folder) {
    std::vector<std::string> ids;
    for (const std::string& name : names_in(folder)) {
      if (name.rfind(".orbilane_lock_", 0) == 0) ids.push_back(*temporary_id(name));
    }
    return ids;
  };
  for (const fs::path& folder : {first, second}) {
    remove_dead_leftovers(folder);
    const std::vector<std::string> locks = locks_in(folder);
    ASSERT_EQ(locks.size(), 1u) << path_text(folder);
    for (const std::string& name : names_in(folder)) {
      EXPECT_EQ(temporary_id(name), locks[0]) << name;
    }
  }
  EXPECT_EQ(names_in(first).size(), 3u);  // two temporaries and their lock
  EXPECT_EQ(names_in(second).size(), 2u);

  batch.commit();
  EXPECT_EQ(names_in(first), (std::vector<std::string>{"a.json", "b.txt"}));
  EXPECT_EQ(names_in(second), std::vector<std::string>{"c.csv"});
  EXPECT_EQ(read_file_bytes(second / "c.csv"), "c.csv");
}

INSTANTIATE_TEST_SUITE_P(OneByOneOrTogether, BatchLocks, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Together" : "OneByOne"; });

// Begun together, the files of a batch are all checked before the first is
// made: a destination that cannot be written leaves no folder, no lock and no
// temporary behind, even while the batch lives on.
TEST(BatchBegunTogether, ChecksEveryDestinationBeforeMakingAny) {
  TempDir dir;
  const fs::path first = dir / "first";
  const fs::path second = dir / "second";
  fs::create_directories(second / "c.csv");  // a folder where a file should go
  FileBatch batch;
  EXPECT_THROW(batch.add({first / "a.json", first / "b.txt", second / "c.csv"}), FileSystemError);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(names_in(second), std::vector<std::string>{"c.csv"});
  EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace orbilane
