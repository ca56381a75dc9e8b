// Watching the fake Tycho's process tree from a test: the ids that its
// "tree_" behaviours name, whether those processes still live, and what a
// run left in a folder.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <sys/types.h>
#include <windows.h>
#else
#include <signal.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbilane/leftovers.hpp"

namespace orbilane::testing {

struct FakeTree {
  pid_t tycho = 0;
  pid_t child = 0;
};

#ifdef _WIN32
inline bool process_lives(pid_t pid) {
  if (pid <= 0) return false;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return alive;
}

inline void end_process(pid_t pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}
#else
// Alive, and not a zombie waiting for a parent that no longer reaps it.
inline bool process_lives(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

inline void end_process(pid_t pid) { ::kill(pid, SIGKILL); }
#endif

// Whether the process has ended within `limit`.
inline bool process_ends(pid_t pid, std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;) {
    if (!process_lives(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !process_lives(pid);
}

// The ids that the fake wrote, once it has started its child and its CSV.
inline std::optional<FakeTree> wait_for_tree(const std::filesystem::path& file,
                                             std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until;) {
    std::ifstream in(file);
    FakeTree tree;
    if (in >> tree.tycho >> tree.child) return tree;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The names in `folder` that are temporaries of a run (or their locks).
inline std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (temporary_id(name)) names.push_back(name);
  }
  return names;
}

// Ends what a failed test may have left running.
struct TreeCleanup {
  const std::optional<FakeTree>& tree;
  ~TreeCleanup() {
    if (!tree) return;
    for (const pid_t pid : {tree->child, tree->tycho}) {
      if (process_lives(pid)) end_process(pid);
    }
  }
};

}  // namespace orbilane::testing
