#pragma once
// Committing batches of files behind the writers' backs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orbilane/file_batch.hpp"

namespace orbilane {

// A writer hands over its finished batch and goes on with its next piece of
// work. On the committer's own threads, one barrier puts every batch handed
// over meanwhile on disk, and each batch then takes its names. The writers
// never wait for the disk, and batches share barriers. A batch is placed a
// little after it is handed over, never before it is durable, and a stop
// requested before its renames leaves its destinations as they were.
class BatchCommitter {
 public:
  // Told, on one of the committer's threads, that the batch is in place
  // (null) or why it is not; it must not throw.
  using Done = std::function<void(std::exception_ptr)>;

  // One thread runs the barriers, each over every batch that came while the
  // one before ran or soon after the first of them (the very first barrier
  // runs as soon as a batch comes); more threads rename the batches that
  // are on disk, side by side and while the next barrier gathers or runs.
  // finish() ends any gathering at once.
  //
  // Given the number of batches the writers expect to hand over, the
  // committer hurries on its own (see hurry()) once the batches still to
  // come should take, at the pace since it began, less than one gathering.
  // Without it (0), only hurry() ends the gathering early. `gather` is how
  // long a barrier waits for more batches after the first it will cover.
  explicit BatchCommitter(std::size_t expected_batches = 0,
                          std::chrono::milliseconds gather = gather_time);
  ~BatchCommitter();
  BatchCommitter(const BatchCommitter&) = delete;
  BatchCommitter& operator=(const BatchCommitter&) = delete;

  // Closes the batch's files (a failure to close is thrown here) and queues
  // it. Not after finish().
  void hand_over(FileBatch batch, Done done);

  // One of the expected batches will not come (its work failed before it
  // was handed over, or its hand_over threw); it counts as done for the pace.
  void forgo();

  // The writers are nearly done: from now on a barrier starts as soon as a
  // batch waits, instead of gathering, so that little is left for the last
  // one after them. Worth calling once the work left is expected to take
  // less than a gathering; with the expected batches given, the committer
  // calls it itself.
  void hurry();

  // Returns once every batch handed over is in place or has failed.
  void finish();

  // How long a barrier waits, by default, for more batches after the first
  // it will cover, unless hurried.
  static constexpr std::chrono::milliseconds gather_time{50};

 private:
  struct Waiting {
    FileBatch batch;
    Done done;
  };
  struct OnDisk {
    FileBatch batch;
    Done done;
    std::exception_ptr barrier_failure;
  };

  void run_barriers();
  void run_renames();
  // With the mutex held: one more expected batch came or was forgone.
  void count_one_locked();

  std::mutex mutex_;
  std::condition_variable handed_over_;  // or closing
  std::condition_variable on_disk_;      // or the barriers ended
  std::vector<Waiting> waiting_;
  std::deque<OnDisk> on_disk_queue_;
  bool closing_ = false;
  bool hurrying_ = false;
  bool barriers_ended_ = false;
  const std::size_t expected_;
  const std::chrono::milliseconds gather_;
  const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::size_t counted_ = 0;           // batches handed over or forgone
  std::vector<std::thread> threads_;  // last: they start once the members they use exist
};

}  // namespace orbilane
