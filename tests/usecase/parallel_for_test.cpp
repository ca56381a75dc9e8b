// The night's parallel-for: every index once, on its own threads, while the
// calling thread does its own share, and no new index after a stop.
#include "parallel_for.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orbilane {
namespace {

struct ParallelForCase {
  const char* name;
  std::size_t count;
  std::size_t jobs;
  std::optional<std::size_t> stop_at;  // the index whose call requests a stop
  std::size_t calls;                   // expected
  std::size_t threads;                 // at most
};

const ParallelForCase PARALLEL_FOR_CASES[] = {
    {"no_work", 0, 2, std::nullopt, 0, 0},
    {"no_jobs_means_one_thread", 5, 0, std::nullopt, 5, 1},
    {"more_work_than_jobs", 100, 3, std::nullopt, 100, 3},
    {"more_jobs_than_work", 3, 8, std::nullopt, 3, 3},
    {"stop_ends_the_loop", 10, 1, 0, 1, 1},
};

void PrintTo(const ParallelForCase& c, std::ostream* out) { *out << c.name; }

class ParallelFor : public ::testing::TestWithParam<ParallelForCase> {};

TEST_P(ParallelFor, CallsEachIndexOnceOnItsOwnThreadsWhileTheCallerRunsAlongside) {
  const ParallelForCase& c = GetParam();
  std::mutex mutex;
  std::condition_variable alongside_started;
  bool alongside_running = false;
  std::vector<int> calls(c.count, 0);
  std::set<std::thread::id> threads;
  bool body_saw_alongside = true;
  std::stop_source stop;

  parallel_for(
      c.count, c.jobs, stop.get_token(),
      [&](std::size_t i) {
        std::unique_lock lock(mutex);
        ++calls[i];
        threads.insert(std::this_thread::get_id());
        // The first call waits for the caller's own share: both run at once.
        if (i == 0) {
          body_saw_alongside = alongside_started.wait_for(lock, std::chrono::seconds(30),
                                                          [&] { return alongside_running; });
        }
        if (c.stop_at == i) stop.request_stop();
      },
      [&] {
        std::lock_guard lock(mutex);
        alongside_running = true;
        alongside_started.notify_all();
      });

  std::size_t total = 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(calls[i], 1);
    total += static_cast<std::size_t>(calls[i]);
  }
  EXPECT_EQ(total, c.calls);
  EXPECT_LE(threads.size(), c.threads);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);
  EXPECT_TRUE(alongside_running);
  EXPECT_TRUE(body_saw_alongside);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelFor, ::testing::ValuesIn(PARALLEL_FOR_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orbilane
