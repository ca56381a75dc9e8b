// Prints the ids that _existing_tycho_pids finds, one a line. The tests run
// it from a folder that also holds a stand-in tasklist.exe.
#include <cstdio>
#include <exception>

#include "orbilane/tycho_process.hpp"

int main() {
  try {
    for (const std::int64_t id : orbilane::_existing_tycho_pids()) {
      std::printf("%lld\n", static_cast<long long>(id));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
