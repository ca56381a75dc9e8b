#pragma once
// One flush shared by everyone who waits for it: the group commit of a
// file system barrier.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>

namespace orbilane {

// Callers that ask for a flush while one is under way share the next one.
// That one begins after they asked, so it covers everything they closed
// before asking; with several writers the file system is flushed about once
// per round instead of once per writer, and the flushes never queue behind
// each other.
class FlushGroup {
 public:
  // Returns once a flush that began after this call has ended: its error,
  // or that of any later failed flush, since either may have lost our data.
  // `flush` puts everything written so far on disk and says how it went,
  // without throwing; it is run here when no flush is under way, and one
  // caller's flush serves the others that wait.
  std::error_code flush(const std::function<std::error_code()>& flush);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::uint64_t started_ = 0;   // flushes begun
  std::uint64_t finished_ = 0;  // the last flush that ended
  std::uint64_t failed_ = 0;    // the last flush that failed, 0 for none
  std::error_code failure_;
};

}  // namespace orbilane
