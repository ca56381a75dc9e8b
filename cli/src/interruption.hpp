// Interruption of the console command's run: SIGINT, SIGTERM and SIGHUP on
// POSIX systems; Ctrl+C, Ctrl+Break and closing the console on Windows. While
// a watch lives, such an interruption requests a stop that the run obeys (a
// Tycho run ends Tycho's processes, a write drops its temporaries, and both
// clean up); the command then ends as the interruption would have ended it.
#pragma once

#include <memory>
#include <stop_token>

namespace orbilane {

class InterruptionWatch {
 public:
  // Only one watch at a time, on the thread that runs the command.
  InterruptionWatch();
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

  std::stop_token token() const;

  // The interruption that came (a signal number on POSIX systems), or 0.
  int interruption() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Ends the program as the interruption would have: on POSIX systems the
// signal is raised again with its default action, so the shell sees it; on
// Windows with the Ctrl+C exit status. Call after the watch has ended.
[[noreturn]] void end_as_interrupted(int interruption);

}  // namespace orbilane
