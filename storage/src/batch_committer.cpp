#include "orbilane/batch_committer.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "orbilane/file_system_sync.hpp"

namespace orbilane {

namespace {

// A barrier costs about the same whether it covers one batch or thirty (a
// flush of the disk's cache and, on a journalling file system, a journal
// commit), and the writers beside it pay for each one. So a barrier waits
// one gathering after the first batch it will cover, or until this many wait.
constexpr std::size_t GATHER_BATCHES = 32;

// Renames wait on the disk far more than they compute: a name taken over
// frees the old file's blocks, and on a file system mounted with "discard"
// the rename waits until the device has dropped them. So the renames of
// several batches run side by side, whatever the number of writers.
constexpr std::size_t RENAME_THREADS = 8;

}  // namespace

BatchCommitter::BatchCommitter(std::size_t expected_batches, std::chrono::milliseconds gather)
    : expected_(expected_batches), gather_(gather) {
  threads_.reserve(RENAME_THREADS + 1);
  threads_.emplace_back([this] { run_barriers(); });
  for (std::size_t k = 0; k < RENAME_THREADS; ++k) threads_.emplace_back([this] { run_renames(); });
}

BatchCommitter::~BatchCommitter() { finish(); }

void BatchCommitter::hand_over(FileBatch batch, Done done) {
  batch.close_files();
  if (batch.empty()) {
    forgo();
    done(nullptr);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back({std::move(batch), std::move(done)});
    count_one_locked();
  }
  handed_over_.notify_one();
}

void BatchCommitter::forgo() {
  {
    std::lock_guard lock(mutex_);
    count_one_locked();
  }
  handed_over_.notify_one();
}

void BatchCommitter::count_one_locked() {
  ++counted_;
  if (expected_ == 0 || hurrying_) return;
  // The time left, at the pace so far, below one gathering: the last
  // barrier should have little left to put on disk after the writers.
  const std::size_t left = expected_ - std::min(counted_, expected_);
  const auto elapsed = std::chrono::steady_clock::now() - began_;
  if (elapsed * left < gather_ * counted_) hurrying_ = true;
}

void BatchCommitter::hurry() {
  {
    std::lock_guard lock(mutex_);
    hurrying_ = true;
  }
  handed_over_.notify_all();
}

void BatchCommitter::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  handed_over_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BatchCommitter::run_barriers() {
  std::unique_lock lock(mutex_);
  // The first barrier also puts on disk what the file system had pending
  // before the writers began (for a night, every output folder, made
  // beforehand), and a name looked up in a folder while the folder is
  // written waits for the disk. So the first barrier runs at once, while it
  // has little else to write.
  bool gather = false;
  for (;;) {
    handed_over_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) break;  // closing, and nothing left
    if (gather) {
      handed_over_.wait_for(lock, gather_, [this] {
        return closing_ || hurrying_ || waiting_.size() >= GATHER_BATCHES;
      });
    }
    gather = true;
    std::vector<Waiting> round = std::move(waiting_);
    waiting_.clear();
    lock.unlock();

    std::vector<fs::path> folders;
    for (const Waiting& entry : round) {
      for (fs::path& folder : entry.batch.folders()) folders.push_back(std::move(folder));
    }
    std::exception_ptr failure;
    try {
      sync_file_systems(folders);
    } catch (...) {
      failure = std::current_exception();
    }

    lock.lock();
    for (Waiting& entry : round) {
      on_disk_queue_.push_back({std::move(entry.batch), std::move(entry.done), failure});
    }
    on_disk_.notify_all();
  }
  barriers_ended_ = true;
  on_disk_.notify_all();
}

void BatchCommitter::run_renames() {
  std::unique_lock lock(mutex_);
  for (;;) {
    on_disk_.wait(lock, [this] { return barriers_ended_ || !on_disk_queue_.empty(); });
    if (on_disk_queue_.empty()) return;  // no barrier left to wait for
    OnDisk entry = std::move(on_disk_queue_.front());
    on_disk_queue_.pop_front();
    lock.unlock();

    std::exception_ptr failure = entry.barrier_failure;
    if (!failure) {
      try {
        entry.batch.place();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // A batch that was not placed removes its temporaries before it is reported.
    { FileBatch finished = std::move(entry.batch); }
    entry.done(failure);

    lock.lock();
  }
}

}  // namespace orbilane
