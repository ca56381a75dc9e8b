// The folder lock: one holder at a time however the folder is named, a stop
// that ends the wait, no circle among holders of several folders, and a
// bundle whose renames wait for the lock.
#include "orbilane/folder_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>

#include "orbilane/errors.hpp"
#include "orbilane/file_batch.hpp"
#include "orbilane/leftovers.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs `work` on a thread of its own; a stop is requested when the test
// gives up waiting, so a lock that is never taken fails the test instead of
// hanging it.
class Contender {
 public:
  explicit Contender(std::function<void(std::stop_token)> work)
      : done_(std::async(std::launch::async,
                         [this, work = std::move(work)] { work(stop_.get_token()); })) {}
  ~Contender() { stop(); }
  bool finished_within(std::chrono::milliseconds limit) {
    return done_.wait_for(limit) == std::future_status::ready;
  }
  void stop() {
    stop_.request_stop();
    if (done_.valid()) done_.get();
  }

 private:
  std::stop_source stop_;
  std::future<void> done_;
};

// Whether `condition` holds within `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
    if (condition()) return true;
  }
  return condition();
}

// A second holder waits while the first holds the lock, also when it names
// the folder differently, and holds it once the first is done. The first
// removed its lock file as it ended: the second then holds the file under
// the name, not the one it waited on, so a third holder waits in turn.
TEST(FolderLocks, HoldersTakeTurns) {
  TempDir temp;
  const fs::path folder = temp / "out";
  fs::create_directories(folder / "sub");
  for (const fs::path& spelling : {folder, folder / ".", folder / "sub" / ".."}) {
    SCOPED_TRACE(spelling.string());
    std::optional<FolderLocks> first(std::in_place, std::vector<fs::path>{folder});
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(fs::exists(folder / FOLDER_LOCK_NAME));
    std::atomic<bool> held{false};
    Contender second([&](std::stop_token stop) {
      const FolderLocks locks({spelling}, stop);
      held = locks.held();
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(eventually([&] { return held.load(); }, 200ms));
    first.reset();
    ASSERT_TRUE(eventually([&] { return held.load(); }, 10s));

    std::atomic<bool> third_held{false};
    Contender third([&](std::stop_token stop) { third_held = FolderLocks({folder}, stop).held(); });
    EXPECT_FALSE(third.finished_within(200ms));
    third.stop();
    EXPECT_FALSE(third_held);

    second.stop();
    EXPECT_FALSE(fs::exists(folder / FOLDER_LOCK_NAME)) << "the lock file goes with its lock";
  }
}

// A stop ends the wait, holding nothing; the holder's lock is untouched.
TEST(FolderLocks, AStopEndsTheWait) {
  TempDir temp;
  const FolderLocks first({temp.path()});
  std::atomic<bool> held{true};
  Contender second([&](std::stop_token stop) { held = FolderLocks({temp.path()}, stop).held(); });
  EXPECT_FALSE(second.finished_within(100ms));
  second.stop();
  EXPECT_FALSE(held);
  EXPECT_TRUE(fs::exists(temp / FOLDER_LOCK_NAME));
}

// A lock file left by a run that was killed holds nobody up, and goes with
// the next lock; the leftovers sweep leaves a held one alone.
TEST(FolderLocks, ALeftLockFileIsTakenOverAndTheSweepLeavesItAlone) {
  TempDir temp;
  write_file(temp / FOLDER_LOCK_NAME, "");
  EXPECT_EQ(temporary_id(FOLDER_LOCK_NAME), std::nullopt);
  {
    const FolderLocks locks({temp.path()});
    EXPECT_TRUE(locks.held());
    remove_dead_leftovers(temp.path());
    EXPECT_TRUE(fs::exists(temp / FOLDER_LOCK_NAME));
  }
  EXPECT_FALSE(fs::exists(temp / FOLDER_LOCK_NAME));
}

// Two holders of the same two folders, named in opposite orders, never wait
// for each other in a circle; one folder named twice is locked once.
TEST(FolderLocks, HoldersOfSeveralFoldersNeverWaitInACircle) {
  TempDir temp;
  const fs::path a = temp / "a";
  const fs::path b = temp / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  std::atomic<int> held{0};
  const auto holder = [&](std::vector<fs::path> folders) {
    return [&held, folders](std::stop_token stop) {
      for (int round = 0; round < 100 && !stop.stop_requested(); ++round) {
        const FolderLocks locks(folders, stop);
        if (!locks.held()) return;
        ++held;
        std::this_thread::yield();
      }
    };
  };
  Contender forward(holder({a, b, a / "."}));
  Contender backward(holder({b, a}));
  EXPECT_TRUE(forward.finished_within(30s));
  EXPECT_TRUE(backward.finished_within(30s));
  forward.stop();
  backward.stop();
  EXPECT_EQ(held.load(), 200);
}

// A bundle's renames wait while the folder is locked, and a stop during
// that wait leaves every destination as it was.
TEST(FolderLocks, ABundleTakesItsPlacesOnlyUnderTheLock) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while waiting" : "lock released");
    TempDir temp;
    write_file(temp / "a.txt", "old a");
    std::optional<FolderLocks> other(std::in_place, std::vector<fs::path>{temp.path()});
    std::string failure;
    Contender writer([&](std::stop_token stop) {
      FileBatch batch(stop);
      batch.add(temp / "a.txt").write("new a");
      batch.add(temp / "b.txt").write("new b");
      try {
        batch.commit();
      } catch (const InterruptedError& error) {
        failure = error.what();
      }
    });
    EXPECT_FALSE(writer.finished_within(200ms));
    EXPECT_EQ(read_file(temp / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(temp / "b.txt"));
    if (stopped) {
      writer.stop();
      EXPECT_EQ(failure, "Writing the result files was interrupted; no result file was changed.");
      EXPECT_EQ(read_file(temp / "a.txt"), "old a");
      EXPECT_FALSE(fs::exists(temp / "b.txt"));
    } else {
      other.reset();
      EXPECT_TRUE(writer.finished_within(10s));
      writer.stop();
      EXPECT_EQ(failure, "");
      EXPECT_EQ(read_file(temp / "a.txt"), "new a");
      EXPECT_EQ(read_file(temp / "b.txt"), "new b");
    }
  }
}

}  // namespace
}  // namespace orbilane
