// Handing work back to the window thread: a call queued as an event for the
// Tcl event loop of the thread that created it, safe to post from any thread.
#pragma once

#include <functional>
#include <string>

#include <tcl.h>

namespace orbilane::gui {

class WindowThreadQueue {
 public:
  // The queue of the calling thread, which must run the Tcl event loop.
  static WindowThreadQueue current();

  // Queues `call` to run on the window thread's event loop as soon as it
  // handles timer events, as `after 0` would. Callable from any thread.
  void post(std::function<void()> call) const;

 private:
  explicit WindowThreadQueue(Tcl_ThreadId thread) : thread_(thread) {}
  Tcl_ThreadId thread_;
};

}  // namespace orbilane::gui
