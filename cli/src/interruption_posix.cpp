// Interruption on POSIX systems. The signals are blocked in the command's
// thread, and so in every thread it starts, and one thread waits for them
// with sigtimedwait: no signal handler runs, so the clean-up is ordinary
// code on the command's thread.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "interruption.hpp"

namespace orbilane {

namespace {

// Sent to the waiter, and only to it, when the watch ends; waiting with a
// time-out instead would keep every run alive until the next tick.
int wake_signal() { return SIGRTMIN; }

}  // namespace

struct InterruptionWatch::State {
  std::stop_source source;
  std::atomic<int> signal_number = 0;
  std::atomic<bool> done = false;
  sigset_t signals{};  // the interruptions, and the wake signal
  sigset_t previous{};
  std::thread waiter;
};

InterruptionWatch::InterruptionWatch() : state_(std::make_shared<State>()) {
  sigemptyset(&state_->signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, wake_signal()}) {
    sigaddset(&state_->signals, signal_number);
  }
  // Blocked before the waiter starts, so that the wake signal can never take
  // its default action, which would end the process.
  pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous);
  state_->waiter = std::thread([state = state_] {
    for (;;) {
      const int signal_number = sigwaitinfo(&state->signals, nullptr);
      if (signal_number < 0) continue;  // EINTR
      if (signal_number == wake_signal()) {
        if (state->done) return;
        continue;  // somebody else's; not an interruption
      }
      state->signal_number = signal_number;
      state->source.request_stop();
      return;  // a second signal stays pending until the command ends
    }
  });
}

InterruptionWatch::~InterruptionWatch() {
  state_->done = true;
  // The thread's id stays valid until it is joined, even if it has returned.
  pthread_kill(state_->waiter.native_handle(), wake_signal());
  state_->waiter.join();
  // A signal that came after the waiter ended is delivered here, with its
  // default action: the run is over and has nothing left to clean up.
  if (state_->signal_number == 0) pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

std::stop_token InterruptionWatch::token() const { return state_->source.get_token(); }

int InterruptionWatch::interruption() const { return state_->signal_number; }

void end_as_interrupted(int interruption) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(interruption, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, interruption);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(interruption);
  _exit(128 + interruption);  // not reached: the default action ends the process
}

}  // namespace orbilane
