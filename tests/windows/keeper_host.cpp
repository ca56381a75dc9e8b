// Starts a sleeping child, hands it to a window keeper on a detached thread
// as the export run does, prints the child's id and returns from main while
// the keeper still runs: the program must end anyway. With a file name as
// second argument the child starts a grandchild that names its id there, and
// this program sleeps until the test ends it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "orbilane/tycho_process.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 100;
  const std::wstring helper = argv[1];
  std::string helper_utf8(helper.size() * 3, '\0');
  helper_utf8.resize(static_cast<std::size_t>(::WideCharToMultiByte(
      CP_UTF8, 0, helper.data(), static_cast<int>(helper.size()), helper_utf8.data(),
      static_cast<int>(helper_utf8.size()), nullptr, nullptr)));
  using namespace orbilane;
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.startup_info = _startup_info("minimized");
  std::vector<std::string> arguments{helper_utf8, "sleep", "60000"};
  if (argc == 3) {
    const std::wstring file = argv[2];
    std::string file_utf8(file.size() * 3, '\0');
    file_utf8.resize(static_cast<std::size_t>(::WideCharToMultiByte(
        CP_UTF8, 0, file.data(), static_cast<int>(file.size()), file_utf8.data(),
        static_cast<int>(file_utf8.size()), nullptr, nullptr)));
    arguments = {helper_utf8, "spawn", file_utf8};
  }
  const auto child = ChildProcess::start(arguments, options);
  std::thread([child] {
    name_current_thread("TychoWindowMode-" + std::to_string(child->id()));
    _keep_process_window_mode(*child, "minimized");
  }).detach();
  std::printf("%lu\n", static_cast<unsigned long>(child->id()));
  std::fflush(stdout);
  if (argc == 3) ::Sleep(60000);
  return 0;
}
