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

struct InterruptionWatch::State {
  std::stop_source source;
  std::atomic<int> signal_number = 0;
  std::atomic<bool> done = false;
  sigset_t signals{};
  sigset_t previous{};
  std::thread waiter;
};

InterruptionWatch::InterruptionWatch() : state_(std::make_shared<State>()) {
  sigemptyset(&state_->signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&state_->signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previous);
  state_->waiter = std::thread([state = state_] {
    // Woken now and then to see whether the watch has ended.
    const timespec period{0, 50'000'000};
    while (!state->done) {
      const int signal_number = sigtimedwait(&state->signals, nullptr, &period);
      if (signal_number > 0) {
        state->signal_number = signal_number;
        state->source.request_stop();
        return;  // a second signal stays pending until the command ends
      }
    }
  });
}

InterruptionWatch::~InterruptionWatch() {
  state_->done = true;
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
