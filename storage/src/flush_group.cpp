#include "orbilane/flush_group.hpp"

namespace orbilane {

std::error_code FlushGroup::flush(const std::function<std::error_code()>& flush) {
  std::unique_lock lock(mutex_);
  // The running flush may have begun before our files were closed; the
  // next one to begin is the first that surely covers them.
  const std::uint64_t needed = started_ + 1;
  while (finished_ < needed) {
    if (running_) {
      ended_.wait(lock);
      continue;
    }
    running_ = true;
    const std::uint64_t number = ++started_;
    lock.unlock();
    const std::error_code result = flush();
    lock.lock();
    running_ = false;
    finished_ = number;
    if (result) {
      failed_ = number;
      failure_ = result;
    }
    ended_.notify_all();
  }
  return failed_ >= needed ? failure_ : std::error_code{};
}

}  // namespace orbilane
