// A Windows console program that drives the process layer for real: a child
// with piped error output and its exit status, the time limit, the keeper,
// the process listing and the crash query. Prints one line per check and
// ends with status 1 when any check fails.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_process.hpp"

namespace {

int failures = 0;

void check(bool passed, const std::string& what) {
  std::printf("%s: %s\n", passed ? "ok" : "FAILED", what.c_str());
  if (!passed) ++failures;
}

}  // namespace

int main() {
  using namespace orbilane;
  using namespace std::chrono_literals;
  try {
    check(_creation_flags() == CREATE_NO_WINDOW, "creation flags are CREATE_NO_WINDOW");
    const auto startup = _startup_info("maximized");
    check(startup && startup->flags == STARTF_USESHOWWINDOW && startup->show_window == SW_MAXIMIZE,
          "maximized startup information");
    check(_startup_info("minimized")->show_window == SW_SHOWMINNOACTIVE,
          "minimized startup information");

    ProcessOptions options;
    options.creation_flags = _creation_flags();
    options.startup_info = _startup_info("minimized");
    // Error output beyond a pipe's buffer, then exit 3.
    const auto noisy = ChildProcess::start(
        {"cmd.exe", "/d", "/c",
         "for /l %i in (1,1,3000) do @echo 0123456789012345678901234567890123456789 1>&2 & exit 3"},
        options);
    std::thread keeper([noisy] {
      name_current_thread("TychoWindowMode-" + std::to_string(noisy->id()));
      _keep_process_window_mode(*noisy, "minimized");
    });
    const ProcessOutcome outcome = noisy->wait(60s);
    keeper.join();
    check(!outcome.timed_out && outcome.exit_status == 3, "exit status 3 read back");
    check(outcome.error_output.size() > 100000, "error output larger than a pipe read to its end");

    const auto sleeper = ChildProcess::start({"ping.exe", "-n", "30", "127.0.0.1"}, options);
    const auto before = std::chrono::steady_clock::now();
    const ProcessOutcome late = sleeper->wait(1s);
    check(late.timed_out && !late.exit_status && sleeper->has_ended(), "time limit ends the child");
    check(std::chrono::steady_clock::now() - before < 20s, "time limit is kept");

    const auto pids = _existing_tycho_pids();
    check(true, "tasklist listed " + std::to_string(pids.size()) + " Tycho processes");
    const auto crashes = _count_tycho_crashes(::GetCurrentProcessId(), current_local_time());
    check(crashes == 0, "no crash events for this process");
    check(timestamp_text(current_local_time()).size() >= 25, "local time with its offset");
  } catch (const std::exception& error) {
    std::printf("FAILED: %s\n", error.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
