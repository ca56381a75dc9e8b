// Batches of files committed on the committer's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "orbilane/batch_committer.hpp"
#include "orbilane/errors.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a finished batch reported: nothing, or its error's message.
struct Report {
  int calls = 0;
  std::string error;
};

BatchCommitter::Done reporting_to(Report& report) {
  return [&report](std::exception_ptr failure) {
    ++report.calls;
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      report.error = error.what();
    }
  };
}

FileBatch batch_of(const fs::path& folder, const std::vector<std::string>& names,
                   const std::string& content, std::stop_token stop = {}) {
  FileBatch batch(std::move(stop));
  for (const auto& name : names) batch.add(folder / name).write(content + " " + name);
  return batch;
}

// Half of the batches come after the committer was hurried.
TEST(BatchCommitter, EveryBatchOfSeveralWritersTakesItsPlaceAndIsReportedOnce) {
  TempDir temp;
  constexpr int writers = 2, batches = 12;
  std::vector<Report> reports(writers * batches);
  {
    BatchCommitter committer;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
      threads.emplace_back([&, writer] {
        for (int k = 0; k < batches; ++k) {
          if (writer == 0 && k == batches / 2) committer.hurry();
          const int n = writer * batches + k;
          write_file(temp / ("field" + std::to_string(n)) / "a.txt", "old");
          committer.hand_over(
              batch_of(temp / ("field" + std::to_string(n)), {"a.txt", "b.txt"}, std::to_string(n)),
              reporting_to(reports[n]));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    committer.finish();
  }
  for (int n = 0; n < writers * batches; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(reports[n].calls, 1);
    EXPECT_EQ(reports[n].error, "");
    const fs::path folder = temp / ("field" + std::to_string(n));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(read_file(folder / "a.txt"), std::to_string(n) + " a.txt");
    EXPECT_EQ(read_file(folder / "b.txt"), std::to_string(n) + " b.txt");
  }
}

// A batch that cannot take its place, or is stopped, fails alone: its
// destinations stay as they were, its temporaries go, and the batches
// beside it are placed.
TEST(BatchCommitter, AFailedOrStoppedBatchFailsAloneAndLeavesItsDestinationsAsTheyWere) {
  TempDir temp;
  // A folder takes the first file's name after the batch was begun.
  FileBatch blocked_batch = batch_of(temp / "blocked", {"a.txt", "b.txt"}, "new");
  write_file(temp / "blocked" / "a.txt" / "inside", "old");
  write_file(temp / "stopped" / "a.txt", "old");
  std::stop_source stop;
  Report blocked, stopped, good;
  FileBatch stopped_batch = batch_of(temp / "stopped", {"a.txt"}, "new", stop.get_token());
  stop.request_stop();
  {
    BatchCommitter committer;
    committer.hand_over(std::move(blocked_batch), reporting_to(blocked));
    committer.hand_over(std::move(stopped_batch), reporting_to(stopped));
    committer.hand_over(batch_of(temp / "good", {"a.txt"}, "new"), reporting_to(good));
  }  // the destructor finishes

  EXPECT_EQ(blocked.calls, 1);
  EXPECT_NE(blocked.error, "");
  EXPECT_EQ(names_in(temp / "blocked"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(read_file(temp / "blocked" / "a.txt" / "inside"), "old");

  EXPECT_EQ(stopped.calls, 1);
  EXPECT_EQ(stopped.error, "Writing the result files was interrupted; no result file was changed.");
  EXPECT_EQ(names_in(temp / "stopped"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(read_file(temp / "stopped" / "a.txt"), "old");

  EXPECT_EQ(good.calls, 1);
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(read_file(temp / "good" / "a.txt"), "new a.txt");
}

// With the batches to expect given, the committer stops gathering on its
// own once the rest should come within a gathering (always, against the
// gathering of an hour used here), so the second batch takes its place
// without waiting; without them it gathers until finish(). The first
// barrier never gathers: the second batch shows what the others do.
struct HurryCase {
  const char* name;
  std::size_t expected;
  bool forgo_one;  // one expected batch ends without being handed over
  bool held;       // the second batch waits for finish()
};

const HurryCase HURRY_CASES[] = {
    {"unknown_count_gathers", 0, false, true},
    {"last_expected_batch", 2, false, false},
    {"last_after_a_forgone_one", 3, true, false},
};

void PrintTo(const HurryCase& c, std::ostream* out) { *out << c.name; }

class BatchCommitterHurry : public ::testing::TestWithParam<HurryCase> {};

TEST_P(BatchCommitterHurry, StopsGatheringOnItsOwnOnlyWhenItKnowsHowManyBatchesCome) {
  const HurryCase& c = GetParam();
  TempDir temp;
  BatchCommitter committer(c.expected, std::chrono::hours(1));
  std::promise<void> first_placed, second_placed;
  committer.hand_over(batch_of(temp / "first", {"a.txt"}, "1"),
                      [&](std::exception_ptr) { first_placed.set_value(); });
  ASSERT_EQ(first_placed.get_future().wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  if (c.forgo_one) committer.forgo();
  std::future<void> second = second_placed.get_future();
  committer.hand_over(batch_of(temp / "second", {"a.txt"}, "2"),
                      [&](std::exception_ptr) { second_placed.set_value(); });

  if (c.held) {
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  } else {
    EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  committer.finish();
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(read_file(temp / "second" / "a.txt"), "2 a.txt");
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchCommitterHurry, ::testing::ValuesIn(HURRY_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orbilane
