// Handing work back to the window thread: a call queued as an event for the
// Tcl event loop of the thread that created it, safe to post from any thread.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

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

// The window's background threads. A worker may outlive the window that
// started it (a closed window drops its outcome), so the program owns them:
// finished ones are joined when the next starts, the rest when the program
// ends.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  // Runs `work` on a new thread; what starting a thread throws passes through.
  void start(std::function<void()> work);

  // How many of them have not yet finished their work.
  std::size_t unfinished();

  // The program's one set.
  static WorkerThreads& program();

 private:
  struct Worker {
    std::thread thread;
    bool finished = false;  // guarded by mutex_
  };
  void join_finished();

  std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace orbilane::gui
