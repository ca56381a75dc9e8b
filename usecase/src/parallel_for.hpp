// The night's one way of spreading work over threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace orbilane {

// Calls `body(i)` once for each i below `count` on up to `jobs` threads of
// its own (one at least, none for no work), each taking the next index once
// it has ended the one before; meanwhile the calling thread runs
// `alongside()`. After a `stop` request no new index starts. Returns once
// every thread has ended. `body` must not throw.
template <typename Body, typename Alongside>
void parallel_for(std::size_t count, std::size_t jobs, std::stop_token stop, const Body& body,
                  const Alongside& alongside) {
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  const std::size_t thread_count = std::min(std::max<std::size_t>(jobs, 1), count);
  threads.reserve(thread_count);
  for (std::size_t k = 0; k < thread_count; ++k) {
    threads.emplace_back([&] {
      while (!stop.stop_requested()) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return;
        body(i);
      }
    });
  }
  alongside();
}  // the threads are joined here

template <typename Body>
void parallel_for(std::size_t count, std::size_t jobs, std::stop_token stop, const Body& body) {
  parallel_for(count, jobs, std::move(stop), body, [] {});
}

}  // namespace orbilane
