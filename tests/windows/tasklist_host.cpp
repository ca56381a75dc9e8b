// Prints the ids that the process listing finds, one a line, with the
// stand-in tasklist.exe beside this program as its tasklist program.
#include <cstdio>
#include <exception>
#include <filesystem>

#include <windows.h>

#include "orbilane/tycho_process.hpp"

int main() {
  try {
    wchar_t self[32768];
    ::GetModuleFileNameW(nullptr, self, 32768);
    const auto tasklist = std::filesystem::path(self).parent_path() / "tasklist.exe";
    for (const std::int64_t id : orbilane::_existing_tycho_pids_with(tasklist)) {
      std::printf("%lld\n", static_cast<long long>(id));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
