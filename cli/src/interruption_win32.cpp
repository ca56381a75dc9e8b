// Interruption on Windows. The system runs the console control handler on a
// thread of its own; it only requests the stop. For Ctrl+C and Ctrl+Break the
// command then cleans up and ends itself; closing the console ends the
// process once the handler returns, so the handler waits (within the time
// the system allows) until the command has cleaned up.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "interruption.hpp"

namespace orbilane {

struct InterruptionWatch::State {
  std::stop_source source;
  std::atomic<int> interruption = 0;
  HANDLE cleaned_up = nullptr;
};

namespace {

// The console handler takes no context; one watch exists at a time.
std::shared_ptr<InterruptionWatch::State> active_state;
std::atomic<InterruptionWatch::State*> active = nullptr;

constexpr DWORD CLOSE_WAIT_MS = 4500;  // the system allows about five seconds

BOOL WINAPI on_console_event(DWORD event) {
  InterruptionWatch::State* state = active.load();
  if (state == nullptr) return FALSE;  // the default handling ends the process
  state->interruption = static_cast<int>(event) + 1;
  state->source.request_stop();
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    ::WaitForSingleObject(state->cleaned_up, CLOSE_WAIT_MS);
  }
  return TRUE;
}

}  // namespace

InterruptionWatch::InterruptionWatch() : state_(std::make_shared<State>()) {
  state_->cleaned_up = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  active_state = state_;
  active = state_.get();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptionWatch::~InterruptionWatch() {
  if (state_->interruption == 0) {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    active = nullptr;
  }
  // With an interruption, the handler stays until the process ends: the
  // state must outlive a handler that waits for the clean-up.
}

std::stop_token InterruptionWatch::token() const { return state_->source.get_token(); }

int InterruptionWatch::interruption() const { return state_->interruption; }

void end_as_interrupted(int) {
  if (InterruptionWatch::State* state = active.load()) ::SetEvent(state->cleaned_up);
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace orbilane
