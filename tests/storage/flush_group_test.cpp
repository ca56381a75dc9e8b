// One flush shared by the writers that wait for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "orbilane/flush_group.hpp"

namespace orbilane {
namespace {

using namespace std::chrono_literals;

// Writers B and C ask while A's flush runs. Neither may count on A's flush,
// which began before they asked; they share the next one, whose error they
// both get, while A keeps its own success. A later caller starts afresh.
TEST(FlushGroup, CallersDuringAFlushShareTheNextOneAndItsError) {
  FlushGroup group;
  std::atomic<int> flushes = 0;
  std::atomic<int> asked = 0;  // callers that have called, counted when they ask
  std::promise<void> first_started, release_first;
  std::shared_future<void> released = release_first.get_future().share();
  std::vector<int> seen_asked;  // how many had asked when each flush began

  auto flush = [&]() -> std::error_code {
    const int number = ++flushes;
    seen_asked.push_back(asked.load());
    if (number == 1) {
      first_started.set_value();
      released.wait();
    }
    if (number == 2) return std::make_error_code(std::errc::io_error);
    return {};
  };
  auto ask = [&]() {
    ++asked;
    return group.flush(flush);
  };

  auto a = std::async(std::launch::async, ask);
  first_started.get_future().wait();
  auto b = std::async(std::launch::async, ask);
  auto c = std::async(std::launch::async, ask);
  while (asked.load() < 3) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // from asking to waiting is a few instructions
  release_first.set_value();

  EXPECT_FALSE(a.get());
  EXPECT_EQ(b.get(), std::errc::io_error);
  EXPECT_EQ(c.get(), std::errc::io_error);
  EXPECT_EQ(flushes.load(), 2);
  ASSERT_EQ(seen_asked.size(), 2U);
  EXPECT_EQ(seen_asked[1], 3) << "the shared flush began before everyone it serves had asked";

  EXPECT_FALSE(ask()) << "an old failure must not fail a later, successful flush";
  EXPECT_EQ(flushes.load(), 3);
}

// Every caller, however many, returns only after a flush that began after
// it asked, and no two flushes overlap.
TEST(FlushGroup, NoCallerReturnsBeforeAFlushThatBeganAfterItAsked) {
  struct Span {
    long began, ended;
  };
  FlushGroup group;
  std::atomic<long> clock = 0;  // a logical clock: ticks at every event
  std::mutex spans_mutex;
  std::vector<Span> flushes, calls;

  auto flush = [&]() -> std::error_code {
    const long began = ++clock;
    std::this_thread::sleep_for(2ms);
    std::lock_guard lock(spans_mutex);
    flushes.push_back({began, ++clock});
    return {};
  };
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        const long asked = ++clock;
        EXPECT_FALSE(group.flush(flush));
        const long returned = ++clock;
        std::lock_guard lock(spans_mutex);
        calls.push_back({asked, returned});
      }
    });
  }
  for (auto& writer : writers) writer.join();

  for (std::size_t i = 1; i < flushes.size(); ++i)
    EXPECT_GT(flushes[i].began, flushes[i - 1].ended) << "two flushes overlapped";
  for (const Span& call : calls) {
    const bool covered = std::any_of(flushes.begin(), flushes.end(), [&](const Span& done) {
      return done.began > call.began && done.ended < call.ended;
    });
    EXPECT_TRUE(covered) << "a caller asking at " << call.began << " returned at " << call.ended
                         << " without a flush that began after it asked";
  }
  EXPECT_LT(flushes.size(), calls.size()) << "four writers never shared a flush";
}

}  // namespace
}  // namespace orbilane
