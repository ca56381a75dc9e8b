/*
 * Finished batches pass from the writers' threads to worker threads through one queue under a
 * mutex. A worker takes the whole queue as a round, syncs its files together, then renames batch
 * by batch and reports each outcome. Finishing sets a closing flag, and workers leave only once
 * the queue is empty.
 */
#include "orbilane/batch_committer.hpp"

#include <algorithm>

namespace orbilane {

namespace {

using Round = std::vector<std::pair<FileBatch, BatchCommitter::Done>>;

void commit_round(Round& round) {
  std::vector<fs::path> folders;
  for (const auto& [batch, done] : round) folders.push_back(batch.folder());
  std::exception_ptr barrier_failure;
  try {
    sync_file_systems(folders);
  } catch (...) {
    barrier_failure = std::current_exception();
  }
  for (auto& [batch, done] : round) {
    // A failed barrier fails the whole round, while a failed rename concerns its own batch alone.
    std::exception_ptr failure = barrier_failure;
    if (!failure) {
      try {
        batch.place();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // A batch that was not placed removes its temporaries before it is reported.
    { FileBatch finished = std::move(batch); }
    done(failure);
  }
}

}  // namespace

BatchCommitter::BatchCommitter(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { run(); });
}

BatchCommitter::~BatchCommitter() { finish(); }

void BatchCommitter::hand_over(FileBatch batch, Done done) {
  batch.close_files();
  if (batch.empty()) {
    done(nullptr);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(batch), std::move(done));
  }
  work_.notify_one();
}

void BatchCommitter::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  // Joined threads are no longer joinable, so the destructor may repeat this after an explicit
  // finish().
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BatchCommitter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and nothing left
    Round round = std::move(queue_);
    queue_.clear();
    // Released during the disk work so that writers can queue meanwhile; their batches form a
    // later round.
    lock.unlock();
    commit_round(round);
    lock.lock();
  }
}

}  // namespace orbilane
