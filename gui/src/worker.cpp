// Queued calls into the window thread's event loop.
#include "worker.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

namespace orbilane::gui {

namespace {

// Tcl frees the event with ckfree after the handler returns 1, so the event
// itself must be plain data; the call lives on the heap beside it.
struct QueuedCall {
  Tcl_Event header;
  std::function<void()>* call;
};

int run_queued_call(Tcl_Event* event, int flags) {
  // Like `after 0`: run with timer events, never inside `update idletasks`.
  if (!(flags & TCL_TIMER_EVENTS)) return 0;
  auto* queued = reinterpret_cast<QueuedCall*>(event);
  std::unique_ptr<std::function<void()>> call(queued->call);
  queued->call = nullptr;
  try {
    (*call)();
  } catch (...) {
    // Nothing may unwind through Tcl's C frames; the calls we queue report
    // their own errors, so this is only the last guard.
    std::cerr << "Orbilane: unhandled error in a queued call\n";
  }
  return 1;
}

}  // namespace

WindowThreadQueue WindowThreadQueue::current() { return WindowThreadQueue(Tcl_GetCurrentThread()); }

void WindowThreadQueue::post(std::function<void()> call) const {
  auto owned = std::make_unique<std::function<void()>>(std::move(call));
  auto* event = reinterpret_cast<QueuedCall*>(ckalloc(sizeof(QueuedCall)));
  event->header.proc = run_queued_call;
  event->header.nextPtr = nullptr;
  event->call = owned.release();  // run_queued_call takes it back
  Tcl_ThreadQueueEvent(thread_, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(thread_);
}

WorkerThreads::~WorkerThreads() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) worker.thread.join();
}

void WorkerThreads::join_finished() {
  std::list<Worker> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->finished) done.splice(done.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : done) worker.thread.join();
}

void WorkerThreads::start(std::function<void()> work) {
  join_finished();
  std::lock_guard lock(mutex_);
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread([this, &worker, work = std::move(work)] {
      work();
      std::lock_guard done(mutex_);
      worker.finished = true;
    });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

std::size_t WorkerThreads::unfinished() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      workers_.begin(), workers_.end(), [](const Worker& worker) { return !worker.finished; }));
}

WorkerThreads& WorkerThreads::program() {
  static WorkerThreads threads;
  return threads;
}

}  // namespace orbilane::gui
