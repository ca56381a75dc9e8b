// Holds the run lock of one id in a folder, in a process of its own, for the
// leftover tests: they end it from outside as a run is killed. Writes
// "locked" to standard output once it holds the lock; ends by itself after
// two minutes, so a test that forgets it leaves nothing running.
// Usage: lock_holder FOLDER ID
#include <windows.h>

#include <cstdio>
#include <string>

#include "orbilane/leftovers.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: lock_holder FOLDER ID\n", stderr);
    return 2;
  }
  const std::wstring wide_id = argv[2];
  const orbilane::TemporaryLock lock(argv[1], std::string(wide_id.begin(), wide_id.end()));
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  ::Sleep(120000);
  return 0;
}
