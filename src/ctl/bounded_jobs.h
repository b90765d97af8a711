#pragma once
/// Work on several gateways with at most a given number of them at once:
/// each gateway costs a connection and a thread, and a plant's switch or a
/// bench's USB hub should not see more than the installer allowed.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace nivar::ctl {

/// Calls `work(i)` for every i below `count`, on at most `jobs` threads at
/// once, and returns when all have returned. `work` must not throw.
template <typename Work>
void RunBounded(std::size_t count, std::size_t jobs, const Work& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t threads = std::min(count, std::max<std::size_t>(jobs, 1));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
}

}  // namespace nivar::ctl
