#pragma once
// Committing batches of files behind the writers' backs.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "orbilane/paths.hpp"

namespace orbilane {

// A writer hands over its finished batch and goes on with its next piece of
// work while, on the committer's own threads, one barrier puts every batch
// handed over meanwhile on disk and each batch then takes its names. The
// writers never wait for the disk, and batches share barriers. A batch is
// placed a little after it is handed over, never before it is durable, and
// a stop requested before its renames leaves its destinations as they were.
class BatchCommitter {
 public:
  // Told, on one of the committer's threads, that the batch is in place
  // (null) or why it is not; it must not throw.
  using Done = std::function<void(std::exception_ptr)>;

  // `threads` commit rounds side by side: the renames of one round need not
  // wait for those of another, while their barriers are still shared.
  explicit BatchCommitter(std::size_t threads = 1);
  ~BatchCommitter();
  BatchCommitter(const BatchCommitter&) = delete;
  BatchCommitter& operator=(const BatchCommitter&) = delete;

  // Closes the batch's files (a failure to close is thrown here) and queues
  // it. Not after finish().
  void hand_over(FileBatch batch, Done done);
  // Returns once every batch handed over is in place or has failed.
  void finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<std::pair<FileBatch, Done>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;  // last: they start once the members they use exist
};

}  // namespace orbilane
